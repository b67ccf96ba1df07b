#pragma once

#include "fundamentals/Optional.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::fundamentals {

// A first-in, first-out queue through which threads hand values to each other. Any number of
// producers and consumers may share it; the mutex is held only while one element is pushed or
// popped. Elements leave by move, so move-only types pass through. The destructor wakes nobody:
// the owner stops its consumers before destroying the queue.
//
// A new element wakes the waiting consumer that took an element last, not the one that has waited
// longest: a consumer that has just finished its last element is the one whose caches are warm (an
// HTTP worker keeps its connections to the services it has just talked to), so work that comes one
// piece at a time stays with one consumer instead of going round all of them. A consumer that
// pops in a loop keeps a `Consumer` across its calls, so that a wait ended by its time-out does
// not move it ahead of the others; a timed pop without one ranks as the newest.
//
// A queue may let a consumer that comes back from serving an element watch for the next one for a
// short time before it waits (watchBeforeWaiting): a producer that hands over elements one at a
// time, each soon after a consumer came back for more, then finds that consumer watching and wakes
// nobody, where waking a sleeping thread costs the producer's thread more than the hand-over
// itself. Only elements beyond the one the watcher will take wake a waiting consumer. A consumer
// whose last pop ran out idle does not watch, so the next element still goes to the one that took
// an element last, as above.
template <typename T>
class ConcurrentQueue {
public:
    ConcurrentQueue() = default;
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    // One consumer's place among the waiting ones, kept by a consumer across its timed pops. It is
    // listed in the queue only during a call, and used by one thread at a time.
    class Consumer {
    public:
        Consumer() = default;
        Consumer(const Consumer&) = delete;
        Consumer& operator=(const Consumer&) = delete;

    private:
        friend class ConcurrentQueue;
        std::condition_variable m_wake;
        bool m_woken = false;
        // The queue's count of handed-out elements when this consumer last took one.
        std::uint64_t m_lastTaken = 0;
        // Whether its last pop took an element: only then may its next pop watch.
        bool m_served = false;
    };

    // Constructs one element at the back and wakes the waiting consumer that took an element last.
    template <typename... Args>
    void emplace(Args&&... args)
    {
        const std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::forward<Args>(args)...);
        m_events.fetch_add(1, std::memory_order_relaxed);
        // A watching consumer takes the first element at its next look under the lock.
        if (!m_waiters.empty() && m_queue.size() > m_watching) {
            const auto chosen =
                std::max_element(m_waiters.begin(), m_waiters.end(), [](const Consumer* left, const Consumer* right) {
                    return left->m_lastTaken < right->m_lastTaken;
                });
            Consumer& waiter = **chosen;
            m_waiters.erase(chosen);
            // Notified under the lock: the consumer may leave its wait (on its time-out) and
            // forget its place as soon as the lock is free.
            waiter.m_woken = true;
            waiter.m_wake.notify_one();
            ++m_wokenForElements;
        }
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
        Consumer consumer;
        {
            const std::lock_guard lock(m_mutex);
            consumer.m_lastTaken = ++m_taken;
        }
        return tryPop(timeout, consumer);
    }

    // As tryPop(timeout), for a consumer that keeps its place between calls.
    template <typename Rep, typename Period>
    Optional<T> tryPop(const std::chrono::duration<Rep, Period>& timeout, Consumer& consumer)
    {
        std::unique_lock lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        if (m_wakeUpCalled) {
            // The call came while nobody waited: this pop answers it without waiting.
            m_wakeUpCalled = false;
            if (m_queue.empty()) {
                consumer.m_served = false;
                return Optional<T>();
            }
            return takeFront(consumer, lock);
        }
        const std::uint64_t round = m_wakeUpRounds;
        // One watch for each pop, before its first wait.
        bool watched = false;
        while (m_queue.empty() && !m_interrupted && m_wakeUpRounds == round) {
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            if (!watched && consumer.m_served && m_watchTime.count() > 0 && m_watching == 0) {
                watched = true;
                watch(lock, std::min(deadline, std::chrono::steady_clock::now() + m_watchTime));
                continue;
            }
            consumer.m_woken = false;
            m_waiters.push_back(&consumer);
            consumer.m_wake.wait_until(lock, deadline);
            if (!consumer.m_woken) {
                // Timed out or woken spuriously: still listed, and a later round lists it anew.
                std::erase(m_waiters, &consumer);
            }
        }
        if (m_queue.empty()) {
            consumer.m_served = false;
            return Optional<T>();
        }
        return takeFront(consumer, lock);
    }

    // Wakes every consumer waiting in tryPop(timeout) and, until resumeWaits(), lets such calls
    // return at once (with the front element when there is one): an owner that stops its consumers
    // does not wait out their time-outs.
    void interruptWaits()
    {
        const std::lock_guard lock(m_mutex);
        m_interrupted = true;
        wakeWaiters();
    }

    // From now on, a consumer that took an element in its last pop and is about to wait in
    // tryPop(timeout) first watches the queue for up to `watch` (within its time-out), yielding its
    // core meanwhile, while no other consumer watches; zero, the default, waits at once. A
    // timed pop without a `Consumer` of its own never watches. The watch costs the watcher's core
    // while it lasts: for a machine with cores to spare.
    void watchBeforeWaiting(std::chrono::microseconds watch)
    {
        const std::lock_guard lock(m_mutex);
        // One watcher at a time: measured with a download of many small files, a second took cores
        // and gained nothing.
        m_watchTime = watch;
    }

    // Ends the wait of every consumer in tryPop(timeout) now, empty-handed unless an element came;
    // when none waits, the next timed pop returns at once instead. Unlike interruptWaits() it holds
    // for that one round only: a consumer that also watches something else than this queue (the
    // answers of its own requests) is called to look at it without waiting out its time-out.
    void wakeUpConsumers()
    {
        const std::lock_guard lock(m_mutex);
        if (m_waiters.empty() && m_watching == 0) {
            m_wakeUpCalled = true;
            return;
        }
        ++m_wakeUpRounds;
        wakeWaiters();
    }

    // Timed pops wait again.
    void resumeWaits()
    {
        const std::lock_guard lock(m_mutex);
        m_interrupted = false;
    }

    // The number of consumers waiting in tryPop(timeout) at this moment, read under the lock; a
    // consumer that watches is not counted until it waits.
    std::size_t waitingConsumers()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiters.size();
    }

    // Whether a consumer watches the queue at this moment (see watchBeforeWaiting), read under the lock.
    bool consumerWatching()
    {
        const std::lock_guard lock(m_mutex);
        return m_watching > 0;
    }

    // How many waiting consumers new elements have woken so far, read under the lock.
    std::uint64_t consumersWokenForElements()
    {
        const std::lock_guard lock(m_mutex);
        return m_wokenForElements;
    }

    // The number of elements, read under the lock.
    std::size_t size()
    {
        const std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

private:
    // Under the lock, which it lets go while it looks: watches the count of events (an element,
    // an interruption, a wake-up call) until one comes or the time is up. What the watcher takes is
    // decided under the lock again, by its caller.
    void watch(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until)
    {
        ++m_watching;
        const std::uint64_t seen = m_events.load(std::memory_order_relaxed);
        lock.unlock();
        while (m_events.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until) {
            // Lets a thread that is ready on this core run first.
            std::this_thread::yield();
        }
        lock.lock();
        --m_watching;
    }

    // Under the lock: every consumer waiting now returns from its wait, and is listed anew if it waits again.
    void wakeWaiters()
    {
        m_events.fetch_add(1, std::memory_order_relaxed);
        for (Consumer* waiter : m_waiters) {
            waiter->m_woken = true;
            waiter->m_wake.notify_one();
        }
        m_waiters.clear();
    }

    Optional<T> takeFront(Consumer& consumer, std::unique_lock<std::mutex>& lock)
    {
        consumer.m_lastTaken = ++m_taken;
        consumer.m_served = true;
        return Optional<T>(doPop(lock));
    }

    // The lock parameter stands as proof that the caller holds the mutex.
    T doPop(std::unique_lock<std::mutex>& /*lock*/)
    {
        T element = std::move(m_queue.front());
        m_queue.pop_front();
        return element;
    }

    std::mutex m_mutex;
    // The consumers waiting in a timed pop, in no order.
    std::vector<Consumer*> m_waiters;
    // Elements handed out by timed pops, and pops begun without a consumer of their own.
    std::uint64_t m_taken = 0;
    std::deque<T> m_queue;
    bool m_interrupted = false;
    // A wake-up call made while nobody waited or watched, which no timed pop has answered yet; and the
    // number of calls that ended waits, by which a woken consumer knows its wait is over.
    bool m_wakeUpCalled = false;
    std::uint64_t m_wakeUpRounds = 0;
    // The watch's length (zero: none), how many consumers watch now (one at most), and the events
    // that end a watch, counted under the lock and read by the watcher without it.
    std::chrono::microseconds m_watchTime{0};
    std::size_t m_watching = 0;
    std::atomic<std::uint64_t> m_events{0};
    // Waiting consumers that new elements woke, for the tests of the watch.
    std::uint64_t m_wokenForElements = 0;
};

}  // namespace tolvan::fundamentals
