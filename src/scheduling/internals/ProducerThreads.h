#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan::scheduling::internals {

// The threads an executor runs its producers on. Without a limit every task gets a thread to
// itself: an idle one when there is one, otherwise a new one, so a producer that blocks never
// delays another. With a limit there are at most that many threads, and a task posted while all
// are busy waits in arrival order for the first thread that has finished its task. Threads stay
// for later tasks instead of being started and joined per operation. Destruction runs what was
// posted and joins every thread. Thread-safe.
class ProducerThreads {
public:
    // A task does its work and returns what makes the outcome visible; the thread counts as free
    // again before that runs, so whoever sees the outcome and posts the next task finds it free.
    using Task = std::function<std::function<void()>()>;

    // `maxThreads` 0: no limit.
    explicit ProducerThreads(std::size_t maxThreads = 0) : m_maxThreads(maxThreads) {}
    ~ProducerThreads();
    ProducerThreads(const ProducerThreads&) = delete;
    ProducerThreads& operator=(const ProducerThreads&) = delete;

    void run(Task task);
    std::size_t threadCount() const;
    // Called on the producer's thread after each outcome is visible, so that whoever consumes
    // outcomes can wake instead of polling for them.
    void setOnPublished(std::function<void()> onPublished);

private:
    void serve();

    const std::size_t m_maxThreads;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    // Threads that are free or will be at once: waiting, just started or publishing an outcome.
    std::size_t m_free = 0;
    bool m_stopping = false;
    std::function<void()> m_onPublished;
    std::vector<std::thread> m_threads;
};

}  // namespace tolvan::scheduling::internals
