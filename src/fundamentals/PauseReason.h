#pragma once

#include <cstdint>

namespace tolvan::fundamentals {

// Why a group of tasks is paused.
enum class PauseReason : std::int32_t {
    RequestedByUser = 0,
    ConnectionProblem = 1,
    GameLaunched = 2,
};

}  // namespace tolvan::fundamentals
