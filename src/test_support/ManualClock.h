#pragma once

#include "fundamentals/SimpleClock.h"

#include <atomic>
#include <chrono>

namespace tolvan::test_support {

// A clock of the standard clock C that moves only when a test says so. Readable from any thread.
template <typename C>
class ManualClock : public fundamentals::SimpleClock<C> {
public:
    using TimePoint = typename C::time_point;

    explicit ManualClock(TimePoint start = TimePoint{}) : m_now(start) {}

    TimePoint now() const override { return m_now.load(); }
    void set(TimePoint time) { m_now = time; }
    template <typename Duration>
    void advance(Duration by)
    {
        m_now = m_now.load() + std::chrono::duration_cast<typename C::duration>(by);
    }

private:
    std::atomic<TimePoint> m_now;
};

using ManualSteadyClock = ManualClock<std::chrono::steady_clock>;
using ManualSystemClock = ManualClock<std::chrono::system_clock>;

}  // namespace tolvan::test_support
