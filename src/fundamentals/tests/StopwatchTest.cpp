/*
 * Tests StdChronoClock against the standard clocks, and Stopwatch on a fake clock whose time moves
 * when the test advances it. A stopwatch starts its first lap when it is built, keeps the instants
 * of starts and stops in two lists, and is tracking while a lap is open.
 */
#include "fundamentals/Stopwatch.h"
#include "fundamentals/StdChronoClock.h"

#include "FakeSteadyClock.h"

#include <gtest/gtest.h>

namespace tolvan::fundamentals {
namespace {

using std::chrono::seconds;
using testing::FakeSteadyClock;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(StdChronoClockTest, ReadsTheStandardClocks)
{
    const StdChronoClock<std::chrono::steady_clock> steady;
    const SimpleClock<std::chrono::steady_clock>& steadyInterface = steady;
    // A steady clock never goes back, so the value read through the interface must lie between two
    // direct readings.
    const auto before = std::chrono::steady_clock::now();
    const auto read = steadyInterface.now();
    EXPECT_LE(before, read);
    EXPECT_LE(read, std::chrono::steady_clock::now());

    const StdChronoClock<std::chrono::system_clock> system;
    const auto systemBefore = std::chrono::system_clock::now();
    EXPECT_LE(systemBefore, system.now());
}

TEST(StopwatchTest, LapsFollowStartAndStop)
{
    FakeSteadyClock clock;
    Stopwatch stopwatch(clock);
    EXPECT_TRUE(stopwatch.isTracking());
    EXPECT_EQ(stopwatch.starts(), std::vector<TimePoint>{TimePoint(seconds(0))});

    clock.advance(seconds(1));
    stopwatch.start();  // already running: nothing added
    EXPECT_EQ(stopwatch.starts().size(), 1u);

    clock.advance(seconds(1));
    stopwatch.stop();
    EXPECT_FALSE(stopwatch.isTracking());
    // The clock moved one second twice, so the stop is recorded at 2.
    EXPECT_EQ(stopwatch.stops(), std::vector<TimePoint>{TimePoint(seconds(2))});

    clock.advance(seconds(1));
    stopwatch.stop();  // no lap running
    EXPECT_EQ(stopwatch.stops().size(), 1u);

    stopwatch.start();
    EXPECT_TRUE(stopwatch.isTracking());
    // The second lap begins at 3 and the first stays in the list. The start call made at 1 left no
    // entry.
    EXPECT_EQ(stopwatch.starts(), (std::vector<TimePoint>{TimePoint(seconds(0)), TimePoint(seconds(3))}));
}

TEST(StopwatchTest, ResetForgetsLapsUntilStarted)
{
    FakeSteadyClock clock;
    Stopwatch stopwatch(clock);
    // Resetting also ends the lap that construction began.
    stopwatch.reset();
    EXPECT_FALSE(stopwatch.isTracking());
    EXPECT_TRUE(stopwatch.starts().empty());

    stopwatch.stop();  // nothing to stop after a reset
    EXPECT_TRUE(stopwatch.stops().empty());

    clock.advance(seconds(5));
    stopwatch.start();
    EXPECT_TRUE(stopwatch.isTracking());
    EXPECT_EQ(stopwatch.starts(), std::vector<TimePoint>{TimePoint(seconds(5))});
}

TEST(StopwatchTest, EqualityComparesInstantsNotClocks)
{
    FakeSteadyClock first;
    FakeSteadyClock second;
    Stopwatch a(first);
    Stopwatch b(second);
    // The clocks are different objects, but both stopwatches recorded a start at 0.
    EXPECT_TRUE(a == b);

    // The copy has its own lists, so stopping a later leaves it running and still equal to b.
    const Stopwatch copy(a);
    first.advance(seconds(1));
    a.stop();
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(copy == b);

    second.advance(seconds(1));
    b.stop();
    // Both now hold a start at 0 and a stop at 1.
    EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace tolvan::fundamentals
