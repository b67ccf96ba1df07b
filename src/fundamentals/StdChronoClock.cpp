#include "fundamentals/StdChronoClock.h"

namespace tolvan::fundamentals {

const StdChronoClock<std::chrono::steady_clock> stdChronoClock;
const StdChronoClock<std::chrono::system_clock> systemChronoClock;

}  // namespace tolvan::fundamentals
