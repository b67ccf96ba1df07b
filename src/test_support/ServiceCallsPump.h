#pragma once

#include "test_support/MachineSlowness.h"
#include "test_support/PollPause.h"

#include <unistd.h>

#include <chrono>
#include <functional>

namespace tolvan::test_support {

// Polls the link's serviceCalls() on the calling thread until the condition holds; false after a
// generous limit that only a broken flow reaches (the condition is a state, never a time). The
// limit is a minute of this program's own time: the flow's timers and threads are the program's,
// and a machine that withholds its processors from them (the wait the watch takes off) stretches
// the flow, not the patience; on a machine that gives the program what it asks, a flow that never
// comes still ends the wait after a minute. The watch is asked only once a minute of wall time has
// passed, before which no wait it takes off can end the pump: a question reads the counts of every
// thread of the program (and at times of every process of the machine), which asked at every poll
// cost more processor time than the flow the pump waits for. (Its own reads, every 20 ms, still
// cut the waits into pieces; on a starved machine the limit may take off a little less than when
// every poll cut one, so the pump can end somewhat sooner there, never later.)
template <typename Link>
bool pumpServiceCallsUntil(Link& link, const std::function<bool()>& condition)
{
    const SlownessWatch watch(::getpid(), SlownessOf::Process);
    const auto start = std::chrono::steady_clock::now();
    const auto withinTheLimit = [&watch, start] {
        const auto wall = std::chrono::steady_clock::now() - start;
        return wall < std::chrono::minutes(1) || wall - watch.starvation() < std::chrono::minutes(1);
    };
    while (withinTheLimit()) {
        link.serviceCalls();
        if (condition()) {
            return true;
        }
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return false;
}

}  // namespace tolvan::test_support
