#pragma once

#include <thread>

namespace tolvan::threads {

// Tells whether a thread is the application's main thread. The application names its main thread
// while it initialises; the check is off until it is enabled, and can be switched off while work
// that is known to block runs on the main thread (see MainThreadCheckDisabler). Any thread.
class CurrentThread {
public:
    explicit CurrentThread(std::thread::id id = std::this_thread::get_id());

    static void setMainThread(std::thread::id id);
    static void enableMainThreadChecking();
    static void disableMainThreadChecking();
    static bool isMainThreadCheckingEnabled();

    [[nodiscard]] std::thread::id id() const { return m_id; }
    // False while checking is off or no main thread was named; otherwise whether the held id is the
    // main thread's.
    [[nodiscard]] bool isMainThread() const;

private:
    std::thread::id m_id;
};

}  // namespace tolvan::threads
