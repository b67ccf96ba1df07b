#pragma once

#include "test_support/PollPause.h"

#include <chrono>
#include <functional>
#include <thread>

namespace tolvan::test_support {

// Polls the link's serviceCalls() on the calling thread until the condition holds; false after a
// generous limit that only a broken flow reaches (the condition is a state, never a time).
template <typename Link>
bool pumpServiceCallsUntil(Link& link, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        link.serviceCalls();
        if (condition()) {
            return true;
        }
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return false;
}

}  // namespace tolvan::test_support
