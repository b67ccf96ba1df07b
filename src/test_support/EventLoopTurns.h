#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tolvan::test_support {

// Runs turns of the thread's Qt event loop until the condition holds; false after a generous limit
// that only a broken flow reaches (the condition is a state, never a time). Between turns the
// thread sleeps until an event comes, or at most a few milliseconds, since other threads may change
// the state without an event: turning the loop without a pause took a core from the very programs
// and threads the test waits for, which on a busy machine made the wait longer.
inline bool processEventsUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::chrono::milliseconds(2));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace tolvan::test_support
