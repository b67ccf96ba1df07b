#pragma once

#include <cstdint>

#include "process_launching/Pid.h"

namespace tolvan::process_launching {

// What a launcher reports about a started process.
struct LaunchedInfo {
    Pid pid;
    // 0 until the process has ended, then its exit code.
    std::int32_t exitCode = 0;
    // Whether the launch took the elevated path.
    bool elevated = false;
};

}  // namespace tolvan::process_launching
