#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan::http::internals {

// A small fixed set of threads that run the listener reports of finished requests, in the order
// they were posted per thread. Destruction runs what was posted and waits for it.
class NotificationPool {
public:
    explicit NotificationPool(unsigned threadCount);
    ~NotificationPool();
    NotificationPool(const NotificationPool&) = delete;
    NotificationPool& operator=(const NotificationPool&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace tolvan::http::internals
