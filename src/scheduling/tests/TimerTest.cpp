/*
 * Tests Timer and its variants, which call back from a thread of their own after a delay and then
 * at an interval. Callbacks are counted by TimerFirings or the log is captured, and most tests
 * wait for a condition with a bound of up to a minute, so a slow machine does not fail them.
 * Intervals and delays are chosen so that only the behaviour under test can cause the firing
 * awaited. The last test moves the clock by hand.
 */
#include "scheduling/Timer.h"

#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan::scheduling {
namespace {

using namespace std::chrono_literals;
using service_library::LogCapture;

// Firings of a timer callback, waited for with a condition variable.
class TimerFirings {
public:
    void fire()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_times.push_back(std::chrono::steady_clock::now());
        }
        // Notified after the lock is released, so a woken waiter does not at once block on the
        // mutex.
        m_condition.notify_all();
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers firings from before the wait and spurious wake-ups. False
        // means that a minute passed without enough firings.
        return m_condition.wait_for(lock, 60s, [&] { return m_times.size() >= count; });
    }
    std::size_t count() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_times.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

std::chrono::nanoseconds timerTestCpuTime()
{
    timespec now{};
    // Counts the CPU time of all threads in the process, so the timer's own thread is included.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(TimerTest, DelayZeroFiresAtOnceAndConstructorLogsMilliseconds)
{
    LogCapture capture(8, {"Timer"});
    // Declared before the timer and so destroyed after it, because the callback refers to it.
    TimerFirings firings;
    const auto before = std::chrono::steady_clock::now();
    MillisecondsTimer timer(
        "Immediate", 1h, [&firings] { firings.fire(); }, 0ms);
    ASSERT_TRUE(firings.waitFor(1));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // at once, not after the hour's interval
    timer.stop();
    EXPECT_EQ(firings.count(), 1u);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(capture.contains("The timer 'Immediate' is starting after a delay of 0ms and firing every 3600000ms."));
    EXPECT_TRUE(capture.contains("The timer 'Immediate' is stopped."));

    SecondsTimer seconds(
        "Seconds", 3s, [] {}, 2s);
    // Whatever units the timer is given, the log shows milliseconds: 2s becomes 2000ms.
    EXPECT_TRUE(capture.contains("The timer 'Seconds' is starting after a delay of 2000ms and firing every 3000ms."));
}

TEST(TimerTest, StopDuringTheDelayNeverFires)
{
    LogCapture capture(8, {"Timer"});
    TimerFirings firings;
    MinutesTimer timer(
        "Late", 1min, [&firings] { firings.fire(); }, 60min);
    timer.stop();
    timer.stop();
    EXPECT_EQ(firings.count(), 0u);
    // Stopping a stopped timer is allowed and logs its line again, hence two.
    EXPECT_EQ(capture.count("The timer 'Late' is stopped."), 2u);
    EXPECT_FALSE(capture.contains("Firing Timer 'Late'"));
}

TEST(TimerTest, LimitOneFiresOnceAndItsThreadEnds)
{
    LogCapture capture(8, {"Timer"});
    TimerFirings firings;
    OneShotMillisecondsTimer timer(
        "Once", 0ms, [&firings] { firings.fire(); }, 1ms);
    ASSERT_TRUE(firings.waitFor(1));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The callback is counted before the timer's thread has ended, so isRunning() may stay true
    // for a moment.
    while (timer.isRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(capture.contains("The timer 'Once' is no longer set to keep firing and/or has fired 1 times."));
    timer.stop();
    EXPECT_EQ(firings.count(), 1u);
}

TEST(TimerTest, SlowCallbackIsNeverOverlapped)
{
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> runs;
    int inside = 0;
    int mostInside = 0;
    MillisecondsTimer timer(
        "Slow", 20ms,
        [&] {
            const auto begin = std::chrono::steady_clock::now();
            {
                const std::lock_guard<std::mutex> lock(mutex);
                mostInside = std::max(mostInside, ++inside);
            }
            // Slept without the mutex, so an overlapping callback could enter and raise mostInside
            // to 2. At 50ms against an interval of 20ms, a timer counting from the start of a
            // callback would be due again during it.
            std::this_thread::sleep_for(50ms);  // the callback's own work
            const std::lock_guard<std::mutex> lock(mutex);
            --inside;
            runs.emplace_back(begin, std::chrono::steady_clock::now());
            condition.notify_all();
        },
        0ms);
    {
        // The block gives up the mutex before stop(), so a callback still at work can take it and
        // finish.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(condition.wait_for(lock, 60s, [&] { return runs.size() >= 3; }));
    }
    timer.stop();
    EXPECT_EQ(mostInside, 1);
    for (std::size_t index = 1; index < runs.size(); ++index) {
        // One full interval after the previous callback returned (a little slack for the clock).
        EXPECT_GE(runs[index].first - runs[index - 1].second, 15ms) << index;
    }
}

TEST(TimerTest, RestartStopsTheRunningTimerAndFiresAfterTheNewDelay)
{
    LogCapture capture(8, {"Timer"});
    TimerFirings firings;
    // Delay and interval are both an hour, so a firing within the minute can only come from
    // restart(0s).
    SecondsTimer timer(
        "Self-update", 3600s, [&firings] { firings.fire(); }, 3600s);
    timer.restart(0s);
    EXPECT_TRUE(
        capture.contains("The timer 'Self-update' was not stopped before restarting. It will be firstly stopped."));
    ASSERT_TRUE(firings.waitFor(1));
    timer.stop();
    EXPECT_EQ(firings.count(), 1u);
}

TEST(TimerTest, CallbackErrorIsLoggedAndTheTimerGoesOn)
{
    LogCapture capture;
    TimerFirings firings;
    MillisecondsTimer timer(
        "Failing", 1ms,
        [&firings] {
            firings.fire();
            throw std::runtime_error("broken");
        },
        0ms);
    // The second firing proves that the exception thrown by the first did not end the timer.
    ASSERT_TRUE(firings.waitFor(2));
    timer.stop();
    EXPECT_TRUE(capture.contains("The timer 'Failing' had an error. broken"));
}

TEST(TimerTest, ZeroIntervalWithoutLimitFiresOnceAndDoesNotSpin)
{
    LogCapture capture(8, {"Timer"});
    TimerFirings firings;
    MillisecondsTimer timer(
        "Zero", 0ms, [&firings] { firings.fire(); }, 0ms);
    ASSERT_TRUE(firings.waitFor(1));
    const auto cpuBefore = timerTestCpuTime();
    // Sleeping costs hardly any CPU time, so a use near the 100ms allowed below would come from a
    // thread that keeps looping.
    std::this_thread::sleep_for(200ms);  // a window in which a spinning timer would burn its CPU time
    const auto cpuUsed = timerTestCpuTime() - cpuBefore;
    timer.stop();
    EXPECT_EQ(firings.count(), 1u);
    EXPECT_LT(cpuUsed, 100ms);
    EXPECT_EQ(capture.count("Firing Timer 'Zero'"), 1u);
    EXPECT_EQ(capture.count("Not firing Timer 'Zero'"), 0u);
}

TEST(TimerTest, AWokenTimerReadsAClockMovedByHand)
{
    LogCapture capture(8, {"Timer"});
    test_support::ManualSteadyClock clock;
    TimerFirings firings;
    Timer<std::chrono::seconds, std::chrono::seconds, 0> timer(
        "By hand", 3600s, [&firings] { firings.fire(); }, 60s, clock);
    const auto wakeUntil = [&timer](const auto& done) {
        // The bound uses the real clock, since the manual one stands still while this loop runs.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Repeated, because a single wake could come before the timer's thread is waiting.
            timer.wake();
            std::this_thread::yield();
        }
        return done();
    };
    clock.advance(59s);
    // Waiting for this line proves that the timer has looked at the moved clock and found 59 of 60
    // seconds gone. Without it, the count of 0 below could merely mean that it had not looked yet.
    ASSERT_TRUE(wakeUntil([&] { return capture.contains("The timer 'By hand' delayed firing for 59000ms."); }));
    EXPECT_EQ(firings.count(), 0u);
    clock.advance(1s);
    ASSERT_TRUE(wakeUntil([&] { return firings.count() == 1; }));
    // The interval counts from the first firing, so 3599 seconds are one short and the next second
    // brings the second firing.
    clock.advance(3599s);
    ASSERT_TRUE(
        wakeUntil([&] { return capture.contains("Not firing Timer 'By hand' because only 3599000ms passed."); }));
    EXPECT_EQ(firings.count(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(wakeUntil([&] { return firings.count() == 2; }));
}

}  // namespace
}  // namespace tolvan::scheduling
