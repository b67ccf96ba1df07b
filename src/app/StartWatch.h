#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::client_application {

// Says in the log what the start of the client waits for while it has not reached its main loop:
// every `interval` that one step of the start lasts, a line names the step and how long it has
// lasted. A start that waits for another program (a database it holds, the desktop's services, the
// display) or for itself is seen to wait, and where, instead of saying nothing until it is killed.
// The watch runs on a thread of its own, since the thread of the start is the one that waits.
class StartWatch {
public:
    static constexpr std::chrono::milliseconds defaultInterval{5000};

    explicit StartWatch(std::chrono::milliseconds interval = defaultInterval);
    // Ends the watch.
    ~StartWatch();
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;

    // The start is now `what` ("creating the application: ..."): the watch times that step.
    void step(std::string what);
    // The start has reached its main loop, or ends: nothing more is said.
    void end();

private:
    void watch();

    const std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_step;
    std::chrono::steady_clock::time_point m_stepBegan;
    unsigned m_stepNumber = 0;
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace tolvan::client_application
