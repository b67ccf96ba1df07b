#include "fundamentals/Waiting.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"

#include "FakeSteadyClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace tolvan::fundamentals {
namespace {

using namespace std::chrono_literals;
using testing::FakeSteadyClock;

// A condition that holds for its first `holds` calls and counts every call.
std::function<bool()> holdingFor(int& calls, int holds)
{
    return [&calls, holds] { return ++calls <= holds; };
}

TEST(WaitWhileTest, ConditionAlreadyFalseReturnsWithoutSleepingOrReadingTheTimeout)
{
    FakeSteadyClock clock(1h);
    int calls = 0;
    // An hour-long interval would stall the test if the wait slept.
    waitWhile(holdingFor(calls, 0), clock, 1h, 1s);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.reads(), 1);  // only the start time
}

TEST(WaitWhileTest, TimesOutAfterTheConditionRanOncePerElapsedStep)
{
    struct Row {
        std::chrono::steady_clock::duration step;
        int expectedCalls;
    };
    // The clock moves by `step` at every read; the time-out is 5 s.
    const Row rows[] = {{1s, 5}, {2s, 3}, {5s, 1}, {900ms, 6}, {10s, 1}};
    for (const auto& row : rows) {
        FakeSteadyClock clock(row.step);
        int calls = 0;
        try {
            waitWhile(holdingFor(calls, 1000), clock, 0ms, 5s);
            ADD_FAILURE() << "no time-out with a step of " << row.step.count();
        } catch (const TimeoutError& error) {
            EXPECT_EQ(error.message(), "The waiting timeout was triggered.");
        }
        EXPECT_EQ(calls, row.expectedCalls) << "step " << row.step.count();
    }
}

TEST(WaitWhileTest, TimeoutCountsWholeUnitsOfItsOwnType)
{
    // 59 minutes 59 seconds is not yet a whole hour.
    FakeSteadyClock clock(3599s);
    int calls = 0;
    EXPECT_THROW(waitWhile(holdingFor(calls, 1000), clock, 0s, 1h), TimeoutError);
    EXPECT_EQ(calls, 2);
}

TEST(WaitWhileTest, ConditionTurningFalseAtTheDeadlineEndsNormally)
{
    FakeSteadyClock clock;
    int calls = 0;
    // Each evaluation takes a second; the fifth one ends exactly at the 5 s deadline and is false.
    const auto condition = [&] {
        clock.advance(1s);
        return ++calls < 5;
    };
    EXPECT_NO_THROW(waitWhile(condition, clock, 0ms, 5s));
    EXPECT_EQ(calls, 5);
}

TEST(WaitWhileTest, ZeroOrNegativeTimeoutNeverTimesOut)
{
    for (const auto timeout : {0s, -1s}) {
        FakeSteadyClock clock(1h);
        int calls = 0;
        EXPECT_NO_THROW(waitWhile(holdingFor(calls, 500), clock, 0ms, timeout));
        EXPECT_EQ(calls, 501);
    }
}

TEST(WaitWhileTest, ConditionFailuresPropagate)
{
    FakeSteadyClock clock;
    EXPECT_THROW(waitWhile([]() -> bool { throw std::runtime_error("broken"); }, clock, 0ms, 1s), std::runtime_error);
    EXPECT_THROW(waitWhile(std::function<bool()>(), clock, 0ms, 1s), std::bad_function_call);
}

TEST(WaitWhileTest, RealClockTimesOut)
{
    const StdChronoClock<std::chrono::steady_clock> clock;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(waitWhile([] { return true; }, clock, 1ms, 50ms), TimeoutError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(WaitUntilTest, ReturnsOnceTheConditionHolds)
{
    FakeSteadyClock clock(1s);
    int calls = 0;
    waitUntil([&calls] { return ++calls == 3; }, clock, 0ms, 10s);
    EXPECT_EQ(calls, 3);

    calls = 0;
    EXPECT_THROW(waitUntil([&calls] { return ++calls > 100; }, clock, 0ms, 2s), TimeoutError);
    EXPECT_EQ(calls, 2);
}

TEST(WaitUntilTest, RealClockReturnsWhenAnotherThreadSetsTheFlag)
{
    const StdChronoClock<std::chrono::steady_clock> clock;
    std::atomic<bool> done{false};
    std::thread setter([&done] { done = true; });
    waitUntil([&done] { return done.load(); }, clock, 1ms, 60s);
    setter.join();
    EXPECT_TRUE(done);
}

TEST(WaitWhenPausedTest, ClockOverloadPollsOnlyWhilePaused)
{
    FakeSteadyClock clock(1h);
    PauseSignal pause;
    int calls = 0;
    waitWhenPaused(pause, clock, 0ms, holdingFor(calls, 1000));
    EXPECT_EQ(calls, 0);  // not called while the pause is clear

    pause.pause();
    waitWhenPaused(pause, clock, 0ms, holdingFor(calls, 3));
    EXPECT_EQ(calls, 4);  // no time-out however long it waits

    calls = 0;
    waitWhenPaused(pause, clock, 0ms, [&calls, &pause] {
        if (++calls == 2) {
            pause.unpause();
        }
        return true;
    });
    EXPECT_EQ(calls, 2);
}

TEST(WaitWhenPausedTest, ClockOverloadChecksBeforeItSleeps)
{
    // An hour-long interval would stall the test if a wait slept before its first check.
    FakeSteadyClock clock;
    PauseSignal pause;
    int calls = 0;
    waitWhenPaused(pause, clock, 1h, holdingFor(calls, 1000));
    EXPECT_EQ(calls, 0);

    pause.pause();
    waitWhenPaused(pause, clock, 1h, holdingFor(calls, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pause);
}

TEST(WaitWhenPausedTest, ReturnsAtOnceWhenNotPausedOrAborted)
{
    // The pause is never cleared here, so a wait that ignored the abort would never return; that
    // no poll comes before the first check is shown with the clock overload above, which these use.
    PauseSignal pause;
    AbortSignal abort;
    waitWhenPaused(pause, abort);
    waitWhenPaused(pause);

    pause.pause();
    abort.signal(AbortReason::ClientShutdown);
    waitWhenPaused(pause, abort);
    EXPECT_TRUE(pause);
}

TEST(WaitWhenPausedTest, RealClockReturnsAfterUnpauseAndAfterAbort)
{
    PauseSignal pausedForAbort;
    PauseSignal pausedForUnpause;
    pausedForAbort.pause();
    pausedForUnpause.pause();
    AbortSignal abort;
    std::thread abortWaiter([&] { waitWhenPaused(pausedForAbort, abort); });
    std::thread unpauseWaiter([&] { waitWhenPaused(pausedForUnpause); });
    abort.signal(AbortReason::UserRequestedSuspend);
    pausedForUnpause.unpause();
    abortWaiter.join();
    unpauseWaiter.join();
    EXPECT_TRUE(pausedForAbort);
}

}  // namespace
}  // namespace tolvan::fundamentals
