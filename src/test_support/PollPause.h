#pragma once

#include <chrono>
#include <thread>

namespace tolvan::test_support {

// The pause between two polls of a state that another thread or program changes. A yield alone
// left the waiting thread running on a busy machine, where it took processor time from the very
// threads and programs it waited for; this pause is short beside any wait a test makes.
inline void pauseBeforeNextPoll()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace tolvan::test_support
