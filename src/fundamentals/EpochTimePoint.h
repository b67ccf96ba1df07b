#pragma once

#include <chrono>

namespace tolvan::fundamentals::chrono_algorithms {

// A point in time in whole seconds of the system clock: the form in which signals carry times.
using EpochTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

}  // namespace tolvan::fundamentals::chrono_algorithms
