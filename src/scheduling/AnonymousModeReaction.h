#pragma once

#include <cstdint>

namespace tolvan::scheduling {

// What becomes of a task while no user is signed in.
enum class AnonymousModeReaction : std::uint32_t {
    // May be queued and keeps running.
    Continue = 0,
    // Refused; when anonymous mode starts, a queued one is dropped and a running one aborted.
    Abort = 1,
    // Refused; when anonymous mode starts while it runs, background work is paused.
    Pause = 2,
};

}  // namespace tolvan::scheduling
