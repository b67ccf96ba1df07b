#pragma once

#include "fundamentals/SimpleClock.h"

namespace tolvan::fundamentals {

// The real clock: reads the standard clock C. Stateless, safe from any thread.
template <typename C>
class StdChronoClock : public SimpleClock<C> {
public:
    typename C::time_point now() const override { return C::now(); }
};

}  // namespace tolvan::fundamentals
