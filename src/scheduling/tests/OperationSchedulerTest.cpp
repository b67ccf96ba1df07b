/*
 * Steps a periodic scheduler through time on a fake clock and checks when it hands a run to a real
 * executor. Producers block until the fixture releases them, so a test decides how long a run
 * stays in the executor. Draining releases the producers and then pumps consumers from the test's
 * own thread, which is what empties the executor. Real time serves only to bound waits, while due
 * times follow the fake clock.
 */
#include "scheduling/OperationScheduler.h"

#include "fundamentals/tests/FakeSteadyClock.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tolvan::scheduling {
namespace {

using namespace std::chrono_literals;
using fundamentals::AbortSignal;
using fundamentals::testing::FakeSteadyClock;
using service_library::LogCapture;

class OperationSchedulerTest : public ::testing::Test {
protected:
    // The timer runs from construction, so a test counts its first interval from this call.
    OperationScheduler<int> makeStarted(std::chrono::milliseconds interval)
    {
        return OperationScheduler<int>(executor, interval, clock, "Periodic", producer(), consumer(),
                                       [](const std::exception&) {});
    }

    OperationScheduler<int>::Producer producer()
    {
        // The abort signal is ignored, and the wait is bounded so that a run nobody releases still
        // ends. The predicate is checked under the mutex, so a release that came before the wait
        // is seen.
        return [this](const AbortSignal&) {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait_for(lock, 20s, [this] { return released; });
            return 1;
        };
    }
    OperationScheduler<int>::Consumer consumer()
    {
        return [this](int&&) { ++consumed; };
    }

    void releaseRuns()
    {
        {
            // Setting the flag under the lock keeps a producer from checking it, missing the
            // notification and then sleeping out its time-out.
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        condition.notify_all();
    }

    void drainExecutor()
    {
        // Release comes first, as the loop would otherwise pump while the producers still block.
        releaseRuns();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!executor.empty() && std::chrono::steady_clock::now() < deadline) {
            executor.runConsumers(10ms);
        }
        // A failed ASSERT returns from this helper only, and the calling test goes on.
        ASSERT_TRUE(executor.empty());
    }

    void TearDown() override { releaseRuns(); }

    FakeSteadyClock clock;
    std::mutex mutex;
    std::condition_variable condition;
    // Never set back within a test: runs scheduled after the first drain do not block in their
    // producer.
    bool released = false;
    int consumed = 0;
    // Last, so that it is shut down while what its producers use still exists.
    OperationExecutor executor{"Scheduler executor", 3};
};

// Due times in fake milliseconds from the start: refused at 4999, scheduled at 5000, refused at
// 9999, scheduled at 10000. The refused tries do not restart the interval.
TEST_F(OperationSchedulerTest, DueExactlyWhenTheIntervalHasElapsed)
{
    auto scheduler = makeStarted(5000ms);
    EXPECT_TRUE(scheduler.isStarted());
    EXPECT_EQ(scheduler.interval(), 5000ms);
    clock.advance(4999ms);
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    clock.advance(1ms);
    const auto id = scheduler.scheduleIfPossible();
    ASSERT_TRUE(id);
    EXPECT_TRUE(executor.hasOperation(*id));
    // The next interval counts from this scheduling.
    drainExecutor();
    EXPECT_EQ(consumed, 1);
    clock.advance(4999ms);
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    clock.advance(1ms);
    EXPECT_TRUE(scheduler.scheduleIfPossible());
    drainExecutor();
}

TEST_F(OperationSchedulerTest, RunStillInTheExecutorHoldsBackTheNextPeriodicRunButNotAForcedOne)
{
    LogCapture capture(8, {"OperationExecutor"});
    auto scheduler = makeStarted(1000ms);
    clock.advance(1000ms);
    ASSERT_TRUE(scheduler.scheduleIfPossible());
    // Now at 6000 ms, five intervals past the first run, so only the unfinished run can be the
    // cause of the refusal.
    clock.advance(5000ms);
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    EXPECT_TRUE(capture.contains("Not scheduling 'Periodic' as it is already scheduled."));

    scheduler.forceSchedule();
    EXPECT_TRUE(capture.contains("Force-scheduling operation 'Periodic'."));
    EXPECT_EQ(executor.size(), 2u);

    drainExecutor();
    EXPECT_EQ(consumed, 2);
    // At 7000 ms a full interval has passed whether it counts from the periodic run at 1000 or the
    // forced one at 6000.
    clock.advance(1000ms);
    EXPECT_TRUE(scheduler.scheduleIfPossible());
    drainExecutor();
}

TEST_F(OperationSchedulerTest, StoppedSchedulerRunsOnlyWhenForced)
{
    LogCapture capture(8, {"OperationExecutor"});
    // This constructor takes neither interval nor clock, so no time that passes makes a run due
    // until startTimer() supplies both.
    OperationScheduler<int> scheduler(executor, "Periodic", producer(), consumer(), [](const std::exception&) {});
    EXPECT_FALSE(scheduler.isStarted());
    clock.advance(24h);
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    EXPECT_TRUE(capture.contains("Not scheduling 'Periodic' as it has not started or the timer is not expired."));
    scheduler.forceSchedule();
    EXPECT_EQ(executor.size(), 1u);
    drainExecutor();
    EXPECT_EQ(consumed, 1);

    scheduler.startTimer(2000ms, clock);
    EXPECT_TRUE(scheduler.isStarted());
    clock.advance(2000ms);
    ASSERT_TRUE(scheduler.scheduleIfPossible());
    // Stopping and starting again forgets the run that is still in the executor.
    scheduler.stopTimer();
    EXPECT_FALSE(scheduler.isStarted());
    clock.advance(24h);
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    scheduler.startTimer(2000ms, clock);
    clock.advance(2000ms);
    EXPECT_TRUE(scheduler.scheduleIfPossible());
    // Both producers can return at once after the earlier drain, yet their runs still count
    // because no consumers have been pumped since.
    EXPECT_EQ(executor.size(), 2u);
    drainExecutor();
}

// A plain "elapsed >= interval" test would make zero due at every call; here it means no periodic
// runs at all.
TEST_F(OperationSchedulerTest, ZeroIntervalIsNeverDue)
{
    auto scheduler = makeStarted(0ms);
    clock.advance(24h);
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    EXPECT_TRUE(executor.empty());
}

TEST_F(OperationSchedulerTest, ShuttingDownExecutorRefusesTheRun)
{
    LogCapture capture(8, {"OperationExecutor"});
    auto scheduler = makeStarted(1000ms);
    executor.shutdown();
    clock.advance(1000ms);
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    EXPECT_TRUE(capture.contains("Scheduling operation 'Periodic'."));
    EXPECT_TRUE(capture.contains("Operation 'Periodic' was not scheduled: executor is shutting down."));
    // Still due: the start time was left as it was.
    EXPECT_FALSE(scheduler.scheduleIfPossible());
    // The second try reached the executor without any further advance of the clock, which shows
    // that a refused run does not use up the interval.
    EXPECT_EQ(capture.count("Operation 'Periodic' was not scheduled: executor is shutting down."), 2u);
}

}  // namespace
}  // namespace tolvan::scheduling
