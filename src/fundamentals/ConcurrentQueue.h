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

    // As tryPop(), but waits for an element until the time-out has passed or the waits are
    // interrupted. The deadline is fixed once, so wake-ups that find the queue empty again never
    // extend the wait.
    template <typename Rep, typename Period>
    Optional<T> tryPop(const std::chrono::duration<Rep, Period>& timeout)
    {
        std::unique_lock lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_queue.empty() && !m_interrupted) {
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

    // Wakes every consumer waiting in tryPop(timeout) and, until resumeWaits(), lets such calls
    // return at once (with the front element when there is one): an owner that stops its consumers
    // does not wait out their time-outs.
    void interruptWaits()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_interrupted = true;
        }
        m_condition.notify_all();
    }

    // Timed pops wait again.
    void resumeWaits()
    {
        const std::lock_guard lock(m_mutex);
        m_interrupted = false;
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
    bool m_interrupted = false;
};

}  // namespace tolvan::fundamentals
