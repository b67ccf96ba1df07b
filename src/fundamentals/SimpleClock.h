#pragma once

#include <chrono>

namespace tolvan::fundamentals {

// The clock through which components read steady or system time. Components receive it by
// reference, so tests can stand a clock of their own behind it. Implementations must be safe to
// read from any thread.
template <typename C>
class SimpleClock {
public:
    virtual ~SimpleClock() = default;
    virtual typename C::time_point now() const = 0;
};

}  // namespace tolvan::fundamentals
