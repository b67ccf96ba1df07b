#include "scheduling/internals/ProducerThreads.h"

#include <utility>

namespace tolvan::scheduling::internals {

ProducerThreads::~ProducerThreads()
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

void ProducerThreads::run(Task task)
{
    {
        const std::lock_guard guard(m_mutex);
        m_tasks.push_back(std::move(task));
        // Every task queued beyond the free threads gets a thread of its own, up to the limit.
        if (m_tasks.size() > m_free && (m_maxThreads == 0 || m_threads.size() < m_maxThreads)) {
            m_threads.emplace_back([this] { serve(); });
            ++m_free;
        }
    }
    m_wake.notify_one();
}

std::size_t ProducerThreads::threadCount() const
{
    const std::lock_guard guard(m_mutex);
    return m_threads.size();
}

void ProducerThreads::setOnPublished(std::function<void()> onPublished)
{
    const std::lock_guard guard(m_mutex);
    m_onPublished = std::move(onPublished);
}

void ProducerThreads::serve()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) {
            return;
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        --m_free;
        lock.unlock();
        std::function<void()> publish = task();
        task = nullptr;
        lock.lock();
        ++m_free;
        lock.unlock();
        if (publish) {
            publish();
        }
        publish = nullptr;
        lock.lock();
        if (m_onPublished) {
            const std::function<void()> onPublished = m_onPublished;
            lock.unlock();
            onPublished();
            lock.lock();
        }
    }
}

}  // namespace tolvan::scheduling::internals
