/*
 * Covers the main-thread check, the first-use thread binding and the lock-guarded value, with
 * short-lived second threads playing the outsider. Code on those threads catches the refusals
 * itself, because an exception leaving a std::thread function would end the process, and results
 * are read only after join(), which orders the writes before the reads. The main thread id and the
 * switch are process-wide, so they keep their last state for whatever runs later in the same
 * process.
 */
#include "threads/CurrentThread.h"
#include "threads/MainThreadCheckDisabler.h"
#include "threads/Safe.h"
#include "threads/ThreadGuard.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ThreadIdToString.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <shared_mutex>
#include <thread>

namespace tolvan::threads {
namespace {

std::thread::id threadCheckingOtherThreadId()
{
    std::thread::id id;
    // The caller's own thread still runs, so the id returned cannot equal the caller's, even
    // though this thread has ended.
    std::thread([&id] { id = std::this_thread::get_id(); }).join();
    return id;
}

// The main thread is process-wide state that cannot be unset, so its whole life is one test.
TEST(CurrentThreadTest, IsMainThreadOnlyWhileCheckingIsOnAndForTheNamedThread)
{
    const auto self = std::this_thread::get_id();
    const auto other = threadCheckingOtherThreadId();

    CurrentThread::disableMainThreadChecking();
    EXPECT_FALSE(CurrentThread(self).isMainThread());
    CurrentThread::enableMainThreadChecking();
    EXPECT_FALSE(CurrentThread(self).isMainThread()) << "no main thread named yet";

    CurrentThread::setMainThread(self);
    EXPECT_TRUE(CurrentThread(self).isMainThread());
    EXPECT_TRUE(CurrentThread().isMainThread());
    EXPECT_FALSE(CurrentThread(other).isMainThread());
    EXPECT_EQ(CurrentThread(other).id(), other);

    CurrentThread::disableMainThreadChecking();
    EXPECT_FALSE(CurrentThread(self).isMainThread());

    {
        const MainThreadCheckDisabler disabler("Making synchronous request from main thread.");
        EXPECT_FALSE(CurrentThread::isMainThreadCheckingEnabled());
        EXPECT_FALSE(CurrentThread(self).isMainThread());
    }
    // Ending a disabler switches the check on even though it was off before.
    EXPECT_TRUE(CurrentThread::isMainThreadCheckingEnabled());
    EXPECT_TRUE(CurrentThread(self).isMainThread());

    {
        const MainThreadCheckDisabler outer("outer");
        {
            const MainThreadCheckDisabler inner("inner");
        }
        EXPECT_TRUE(CurrentThread::isMainThreadCheckingEnabled()) << "nesting is not counted";
    }
    // The block above left the check on, and naming another main thread replaces the first one, so
    // the same two ids now swap answers.
    CurrentThread::setMainThread(other);
    EXPECT_FALSE(CurrentThread(self).isMainThread());
    EXPECT_TRUE(CurrentThread(other).isMainThread());
}

TEST(ThreadGuardTest, BindsToTheFirstThreadAndRefusesOthers)
{
    const service_library::LogCapture capture;
    ThreadGuard guard;
    guard.verifyThread("GetValue");

    // The message must name the thread that holds the guard, not the one refused, so the id is
    // taken here, on the binding thread.
    const std::string expected =
        "Not thread safe call 'GetValue' was made from different thread than it was initially assigned to (TID " +
        fundamentals::string_algorithms::toString(std::this_thread::get_id()) + ").";
    std::string caught;
    std::thread([&] {
        try {
            guard.verifyThread("GetValue");
        } catch (const error_handling::UndefinedBehaviorError& error) {
            caught = error.what();
        }
    }).join();

    EXPECT_NE(caught.find(expected), std::string::npos) << caught;
    ASSERT_EQ(capture.count(expected), 1U);
    for (const auto& record : capture.records()) {
        if (record.text.find(expected) != std::string::npos) {
            EXPECT_EQ(record.priority, 2);
        }
    }
    // A refusal leaves the binding as it was.
    EXPECT_NO_THROW(guard.verifyThread("GetValue"));
}

TEST(ThreadGuardTest, ThreadGuardedBindsToTheConstructingThread)
{
    ThreadGuarded<std::string> guarded("value");
    EXPECT_EQ(guarded.value("read"), "value");

    bool refused = false;
    std::thread([&] {
        try {
            guarded.value("read");
        } catch (const error_handling::UndefinedBehaviorError& error) {
            refused = std::string(error.what()).find("'read'") != std::string::npos;
        }
    }).join();
    EXPECT_TRUE(refused);
}

TEST(ThreadGuardTest, ConcurrentFirstCallsBindExactlyOneThread)
{
    ThreadGuard guard;
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            try {
                guard.verifyThread("bind");
            } catch (const error_handling::UndefinedBehaviorError&) {
                ++refusals;
            }
        });
    }
    // Joining starts only after all four threads exist, which keeps their ids distinct: an id may
    // be reused once its thread has been joined, and a reused id would pass as the bound thread
    // and lower the count of refusals.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refusals, 3);
}

TEST(SafeTest, ReachesTheValueOnlyUnderItsLock)
{
    safe::Safe<std::optional<int>, std::shared_mutex> limit;
    EXPECT_FALSE(limit.copy().has_value());
    limit.assign(500);
    // The temporary access object drops its lock at the end of the statement; a lock kept in a
    // named object would block the write access that follows.
    EXPECT_EQ(limit.readAccess()->value_or(0), 500);
    **limit.writeAccess() += 1;
    EXPECT_EQ(limit.copy(), 501);
}

}  // namespace
}  // namespace tolvan::threads
