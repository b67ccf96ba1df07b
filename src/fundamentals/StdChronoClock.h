#pragma once

#include "fundamentals/SimpleClock.h"

namespace tolvan::fundamentals {

// The real clock: reads the standard clock C. Stateless, safe from any thread.
template <typename C>
class StdChronoClock : public SimpleClock<C> {
public:
    typename C::time_point now() const override { return C::now(); }
};

// The process-wide real clocks, used where no other clock is given.
extern const StdChronoClock<std::chrono::steady_clock> stdChronoClock;
extern const StdChronoClock<std::chrono::system_clock> systemChronoClock;

}  // namespace tolvan::fundamentals
