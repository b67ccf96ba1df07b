#pragma once

#include "fundamentals/SimpleClock.h"
#include "fundamentals/TimeoutError.h"

#include <chrono>
#include <functional>
#include <thread>

namespace tolvan::fundamentals {

class AbortSignal;
class PauseSignal;

// Polls the condition until it returns false, sleeping `interval` between polls. The condition is
// always evaluated before the time-out is tested, so one that is already false returns at once
// without sleeping. With a positive `timeout`, throws TimeoutError once that much time, counted
// in whole units of Timeout on `clock`, has passed; a zero or negative one never times out.
// Exceptions of the condition propagate unchanged; an empty condition throws bad_function_call.
template <typename Interval, typename Timeout>
void waitWhile(const std::function<bool()>& condition, const SimpleClock<std::chrono::steady_clock>& clock,
               const Interval& interval, const Timeout& timeout)
{
    const auto start = clock.now();
    while (condition()) {
        if (timeout > Timeout::zero() && std::chrono::duration_cast<Timeout>(clock.now() - start) >= timeout) {
            throw TimeoutError();
        }
        if (interval > Interval::zero()) {
            const auto longest = std::chrono::duration_cast<Interval>(std::chrono::nanoseconds::max());
            std::this_thread::sleep_for(interval >= longest
                                            ? std::chrono::nanoseconds::max()
                                            : std::chrono::duration_cast<std::chrono::nanoseconds>(interval));
        }
    }
}

// Waits until the condition returns true; otherwise as waitWhile.
template <typename Interval, typename Timeout>
void waitUntil(const std::function<bool()>& condition, const SimpleClock<std::chrono::steady_clock>& clock,
               const Interval& interval, const Timeout& timeout)
{
    waitWhile([&condition] { return !condition(); }, clock, interval, timeout);
}

// Waits while `pause` is set and `abort` is not raised, polling every 2 s on the real steady clock.
// The caller tests `abort` afterwards to learn why it returned.
void waitWhenPaused(const PauseSignal& pause, const AbortSignal& abort);
// Waits while `pause` is set; no abort ends it.
void waitWhenPaused(const PauseSignal& pause);
// Waits while `pause` is set and `condition` returns true, polling every `interval` on `clock`,
// without time-out. The condition is not called while `pause` is clear.
void waitWhenPaused(const PauseSignal& pause, const SimpleClock<std::chrono::steady_clock>& clock,
                    const std::chrono::milliseconds& interval, const std::function<bool()>& condition);

}  // namespace tolvan::fundamentals
