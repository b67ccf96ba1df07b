#include "scheduling/internals/ProducerThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tolvan::scheduling::internals {

struct ProducerThreads::State {
    State(std::size_t limit, Idle how, std::chrono::microseconds watch) : maxThreads(limit), idle(how), watchTime(watch)
    {
    }

    const std::size_t maxThreads;
    const Idle idle;
    const std::chrono::microseconds watchTime;
    std::mutex mutex;
    std::condition_variable wake;
    // Told when a thread ends, leaves its task or ends a publication.
    std::condition_variable settled;
    std::deque<Task> tasks;
    // Threads that are free or will be at once: waiting, just started or publishing an outcome.
    std::size_t free = 0;
    // Threads that live, and those of them inside a task.
    std::size_t live = 0;
    std::size_t running = 0;
    // Threads inside the owner's callback.
    std::size_t publishing = 0;
    // Threads asleep in `wake`, and the one watching the queue instead (Idle::WatchesFirst).
    std::size_t sleeping = 0;
    std::size_t watching = 0;
    // The size of `tasks`, read by the watching thread without the lock.
    std::atomic<std::size_t> queued{0};
    bool stopping = false;
    std::function<void()> onPublished;
};

ProducerThreads::ProducerThreads(std::size_t maxThreads, Idle idle, std::chrono::microseconds watch)
    : m_state(std::make_shared<State>(maxThreads, idle, watch))
{
}

ProducerThreads::~ProducerThreads()
{
    std::deque<Task> dropped;
    {
        std::unique_lock lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->tasks);
        // Ends a watch at once: the watcher finds the stop under the lock.
        m_state->queued.store(1);
        m_state->onPublished = nullptr;
        m_state->wake.notify_all();
        // A thread inside a task is the one whose producer its executor gave up waiting for.
        m_state->settled.wait(lock, [this] { return m_state->publishing == 0 && m_state->live == m_state->running; });
    }
    // What the dropped tasks captured goes here, outside the lock.
    dropped.clear();
}

void ProducerThreads::run(Task task)
{
    bool wakeOne = false;
    {
        const std::lock_guard guard(m_state->mutex);
        m_state->tasks.push_back(std::move(task));
        m_state->queued.store(m_state->tasks.size(), std::memory_order_relaxed);
        // Every task queued beyond the free threads gets a thread of its own, up to the limit.
        if (m_state->tasks.size() > m_state->free &&
            (m_state->maxThreads == 0 || m_state->live < m_state->maxThreads)) {
            // Detached: it holds the state, and ends once it is stopping and has no task.
            std::thread([state = m_state] { serve(state); }).detach();
            ++m_state->free;
            ++m_state->live;
        }
        // A free thread that is not asleep (watching, just started, or publishing an outcome) looks
        // at the queue before it sleeps: only a task beyond those they take needs a sleeper woken.
        wakeOne = m_state->sleeping > 0 && m_state->tasks.size() > m_state->free - m_state->sleeping;
    }
    // Told once the lock is let go: a thread woken under it would only wait for the lock again. The
    // state outlives this call, since this object holds it.
    if (wakeOne) {
        m_state->wake.notify_one();
    }
}

std::size_t ProducerThreads::threadCount() const
{
    const std::lock_guard guard(m_state->mutex);
    return m_state->live;
}

std::pair<std::size_t, std::size_t> ProducerThreads::idleThreads() const
{
    const std::lock_guard guard(m_state->mutex);
    return {m_state->sleeping, m_state->watching};
}

void ProducerThreads::setOnPublished(std::function<void()> onPublished)
{
    const std::lock_guard guard(m_state->mutex);
    m_state->onPublished = std::move(onPublished);
}

void ProducerThreads::serve(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    while (true) {
        if (state->idle == Idle::WatchesFirst && state->watching == 0 && state->tasks.empty() && !state->stopping) {
            // Without the lock, so that the poster never waits for the watcher; the queue is looked
            // at again under it below, and a task posted meanwhile is taken there.
            ++state->watching;
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + state->watchTime;
            // The count is only a hint: what the watcher takes is decided under the lock.
            while (state->queued.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) {
                // Lets a thread that is ready on this core run first.
                std::this_thread::yield();
            }
            lock.lock();
            --state->watching;
        }
        while (!state->stopping && state->tasks.empty()) {
            ++state->sleeping;
            state->wake.wait(lock);
            --state->sleeping;
        }
        if (state->stopping) {
            break;
        }
        Task task = std::move(state->tasks.front());
        state->tasks.pop_front();
        state->queued.store(state->tasks.size(), std::memory_order_relaxed);
        --state->free;
        ++state->running;
        lock.unlock();
        std::function<void()> publish = task();
        task = nullptr;
        lock.lock();
        ++state->free;
        --state->running;
        state->settled.notify_all();
        lock.unlock();
        // The outcome goes to the operation's own shared state, which outlives its executor.
        if (publish) {
            publish();
        }
        publish = nullptr;
        lock.lock();
        if (state->onPublished) {
            std::function<void()> onPublished = state->onPublished;
            ++state->publishing;
            lock.unlock();
            onPublished();
            // The copy goes before the destructor may return.
            onPublished = nullptr;
            lock.lock();
            --state->publishing;
            state->settled.notify_all();
        }
    }
    --state->free;
    --state->live;
    state->settled.notify_all();
}

}  // namespace tolvan::scheduling::internals
