#pragma once

#include "fundamentals/Optional.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tolvan::fundamentals {

// A first-in, first-out queue through which threads hand values to each other. Any number of
// producers and consumers may share it; the mutex is held only while one element is pushed or
// popped. Elements leave by move, so move-only types pass through. The destructor wakes nobody:
// the owner stops its consumers before destroying the queue.
template <typename T>
class ConcurrentQueue {
public:
    ConcurrentQueue() = default;
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    // Constructs one element at the back and wakes one waiting consumer.
    template <typename... Args>
    void emplace(Args&&... args)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.emplace_back(std::forward<Args>(args)...);
        }
        // Notified after unlocking, so the woken consumer does not block on the mutex again.
        m_condition.notify_one();
    }

    // The front element, or an empty optional when there is none. Never waits.
    Optional<T> tryPop()
    {
        std::unique_lock lock(m_mutex);
        if (m_queue.empty()) {
            return Optional<T>();
        }
        return Optional<T>(doPop(lock));
    }

    // As tryPop(), but waits for an element until the time-out has passed. The deadline is fixed
    // once, so wake-ups that find the queue empty again never extend the wait.
    template <typename Rep, typename Period>
    Optional<T> tryPop(const std::chrono::duration<Rep, Period>& timeout)
    {
        return tryPopWhile(timeout, [] { return true; });
    }

    // As tryPop(timeout), but gives up as soon as keepWaiting() is false. The predicate is read
    // under the queue's lock, so a consumer whose owner changes what it reads and then calls
    // wakeWaiters() returns at once instead of sleeping out its time-out.
    template <typename Rep, typename Period, typename Predicate>
    Optional<T> tryPopWhile(const std::chrono::duration<Rep, Period>& timeout, Predicate keepWaiting)
    {
        std::unique_lock lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_queue.empty() && keepWaiting()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            m_condition.wait_until(lock, deadline);
        }
        if (m_queue.empty()) {
            return Optional<T>();
        }
        return Optional<T>(doPop(lock));
    }

    // Wakes every waiting consumer, which then reads its predicate again.
    void wakeWaiters()
    {
        {
            const std::lock_guard lock(m_mutex);
        }
        m_condition.notify_all();
    }

    // The number of elements, read under the lock.
    std::size_t size()
    {
        const std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    // The lock parameter stands as proof that the caller holds the mutex.
    T doPop(std::unique_lock<std::mutex>& /*lock*/)
    {
        T element = std::move(m_queue.front());
        m_queue.pop_front();
        return element;
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<T> m_queue;
};

}  // namespace tolvan::fundamentals
