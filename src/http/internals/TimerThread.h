#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tolvan::http::internals {

// A thread with its own event loop that runs one precise timer: `tick` is called on that thread
// at every interval between start() and stop(). Owners whose ticks must run apart from the
// threads that wait for them (the bandwidth limiter) use it. start() and stop() may be called
// from any thread; destruction stops the timer and joins the thread.
class TimerThread {
public:
    TimerThread(std::string name, std::chrono::milliseconds interval, std::function<void()> tick);
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Both return whether they changed the timer's state.
    bool start();
    bool stop();
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvan::http::internals
