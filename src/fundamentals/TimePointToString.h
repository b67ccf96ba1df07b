#pragma once

#include "fundamentals/ToString.h"

#include <chrono>
#include <string>

// Clock time points as the C library's ctime writes them in local time, without the final line
// feed: "Thu Jan  1 00:00:00 1970".
namespace tolvan::fundamentals::string_algorithms {

using SteadyTimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;
using SystemTimePointMicroseconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using SystemTimePointSeconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// The wall-clock instant that corresponds to the steady time point now.
template <>
std::string toString<SteadyTimePoint>(const SteadyTimePoint& value);
// Whole seconds; the fraction is cut off.
template <>
std::string toString<SystemTimePointMicroseconds>(const SystemTimePointMicroseconds& value);
template <>
std::string toString<SystemTimePointSeconds>(const SystemTimePointSeconds& value);

}  // namespace tolvan::fundamentals::string_algorithms
