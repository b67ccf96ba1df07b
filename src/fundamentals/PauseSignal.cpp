/*
 * Defines the one shared signal, initialized before any dynamic initializer runs.
 */
#include "fundamentals/PauseSignal.h"

namespace tolvan::fundamentals {

constinit const PauseSignal PauseSignal::nonPauseable_{};

}  // namespace tolvan::fundamentals
