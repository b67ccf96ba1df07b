#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The time functions that the whole client shares. All time points are system-clock ones.
// Free of shared state; callable from any thread.
namespace tolvan::fundamentals::chrono_algorithms {

using EpochSeconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t>>;
using EpochMicroseconds =
    std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<std::int64_t, std::micro>>;

// The current time in whole seconds since the Unix epoch, the fraction dropped.
EpochSeconds epochNow();

// The time rounded to a multiple of the period counted from the epoch (toward the epoch for times
// before it). Throws TracedError when the period is not positive.
EpochSeconds floorEpochTimePoint(const EpochSeconds& time, const std::chrono::seconds& period);

// The time that ISO 8601 text denotes (text without a zone is local time). Throws TracedError
// "Failed to parse ISO 8601 date: " with the text when it is no valid ISO 8601 date.
EpochMicroseconds parseIso8601(const std::string& text);

// The ISO 8601 text of the time in UTC, whole seconds: "YYYY-MM-DDTHH:MM:SSZ".
std::string asIso8601(const EpochMicroseconds& time);

// The ISO 8601 text of the current time.
std::string iso8601Now();

}  // namespace tolvan::fundamentals::chrono_algorithms
