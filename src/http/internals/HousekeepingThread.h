#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvan::http::internals {

// Runs `work` at once and then every `interval` on a thread of its own until destroyed. The
// destructor wakes the thread instead of waiting out the interval, and joins it.
class HousekeepingThread {
public:
    HousekeepingThread(std::chrono::milliseconds interval, std::function<void()> work);
    ~HousekeepingThread();
    HousekeepingThread(const HousekeepingThread&) = delete;
    HousekeepingThread& operator=(const HousekeepingThread&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_running = true;
    std::thread m_thread;
};

}  // namespace tolvan::http::internals
