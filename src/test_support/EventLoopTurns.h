#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace tolvan::test_support {

// Runs turns of the thread's Qt event loop until the condition holds; false after a generous limit
// that only a broken flow reaches (the condition is a state, never a time).
inline bool processEventsUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace tolvan::test_support
