/*
 * Each shorter waitWhenPaused fills in what its caller left out and passes on to a longer one,
 * until the last hands a combined condition to waitWhile.
 */
#include "fundamentals/Waiting.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"

namespace tolvan::fundamentals {

namespace {
constexpr std::chrono::milliseconds pausePollInterval{2000};
}

void waitWhenPaused(const PauseSignal& pause, const AbortSignal& abort)
{
    const StdChronoClock<std::chrono::steady_clock> clock;
    // The lambda reads the signal anew at each poll, so an abort raised during a sleep is noticed
    // when that sleep ends.
    waitWhenPaused(pause, clock, pausePollInterval, [&abort] { return !abort; });
}

void waitWhenPaused(const PauseSignal& pause)
{
    waitWhenPaused(pause, AbortSignal::nonAbortable_);
}

void waitWhenPaused(const PauseSignal& pause, const SimpleClock<std::chrono::steady_clock>& clock,
                    const std::chrono::milliseconds& interval, const std::function<bool()>& condition)
{
    // A zero time-out means waiting without limit.
    waitWhile([&pause, &condition] { return pause && condition(); }, clock, interval, std::chrono::seconds::zero());
}

}  // namespace tolvan::fundamentals
