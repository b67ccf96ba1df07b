/*
 * Runs posted tasks on threads that share one queue: m_mutex guards the queue and the stop flag,
 * and a task runs with the lock released, so a slow one holds up neither post() nor the other
 * threads.
 */
#include "http/internals/NotificationPool.h"

namespace tolvan::http::internals {

NotificationPool::NotificationPool(unsigned threadCount)
{
    for (unsigned index = 0; index < threadCount; ++index) {
        m_threads.emplace_back([this] { run(); });
    }
}

NotificationPool::~NotificationPool()
{
    {
        const std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void NotificationPool::post(std::function<void()> task)
{
    {
        const std::lock_guard guard(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void NotificationPool::run()
{
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // The wait ends on an empty queue only once m_stopping is set, so tasks still queued
            // at destruction run first.
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A listener's exception ends its report only.
        }
    }
}

}  // namespace tolvan::http::internals
