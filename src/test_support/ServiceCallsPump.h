#pragma once

#include "test_support/MachineSlowness.h"
#include "test_support/PollPause.h"

#include <chrono>
#include <functional>

namespace tolvan::test_support {

// Polls the link's serviceCalls() on the calling thread until the condition holds; false after a
// generous limit that only a broken flow reaches (the condition is a state, never a time): a minute
// of this program's own time, as the flow's timers and threads are the program's.
template <typename Link>
bool pumpServiceCallsUntil(Link& link, const std::function<bool()>& condition)
{
    const OwnTimePatience patience(std::chrono::minutes(1));
    while (patience.lasts()) {
        link.serviceCalls();
        if (condition()) {
            return true;
        }
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return false;
}

}  // namespace tolvan::test_support
