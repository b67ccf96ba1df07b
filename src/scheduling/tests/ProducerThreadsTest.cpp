#include "scheduling/internals/ProducerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::scheduling::internals {
namespace {

using namespace std::chrono_literals;

// Counts the tasks that started and ended, and lets a test wait for a count (bounded, so that a
// task nobody runs fails the case instead of hanging it).
class TaskCounts {
public:
    void started()
    {
        change([this] { ++m_started; });
    }
    void ended()
    {
        change([this] { ++m_ended; });
    }
    bool waitStarted(std::size_t count)
    {
        return waitFor([&] { return m_started >= count; });
    }
    bool waitEnded(std::size_t count)
    {
        return waitFor([&] { return m_ended >= count; });
    }

private:
    void change(const std::function<void()>& step)
    {
        {
            const std::lock_guard lock(m_mutex);
            step();
        }
        m_changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& reached)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, reached);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_started = 0;
    std::size_t m_ended = 0;
};

class ProducerThreadsTest : public ::testing::TestWithParam<ProducerThreads::Idle> {};

// Each task of a burst waits until all of them run: the burst ends only when every task has a
// thread at once. The second burst comes after the threads have gone idle (asleep, or one of them
// watching), so a thread that is not woken for a task beyond those awake leaves it waiting.
TEST_P(ProducerThreadsTest, EveryTaskOfABurstBeyondTheAwakeThreadsGetsAThreadOfItsOwn)
{
    constexpr std::size_t threads = 4;
    ProducerThreads pool(threads, GetParam());
    for (const std::size_t burst : {1, 2}) {
        TaskCounts counts;
        for (std::size_t index = 0; index < threads; ++index) {
            pool.run([&counts] {
                counts.started();
                const bool together = counts.waitStarted(threads);
                counts.ended();
                return together ? std::function<void()>() : [] { ADD_FAILURE() << "a task waited alone"; };
            });
        }
        ASSERT_TRUE(counts.waitEnded(threads)) << "burst " << burst;
        EXPECT_EQ(pool.threadCount(), threads);
        // Long enough for a watching thread to have given up its watch and slept.
        std::this_thread::sleep_for(2 * ProducerThreads::watchTime);
    }
}

// A stream of short tasks, each posted once the one before it has ended, as a download hands its
// verifications and renames over: every task runs, and the outcome of each is published.
TEST_P(ProducerThreadsTest, AStreamOfShortTasksEachPostedAfterTheLastEndedRunsThemAll)
{
    constexpr std::size_t tasks = 2000;
    ProducerThreads pool(8, GetParam());
    std::atomic<std::size_t> published{0};
    TaskCounts counts;
    for (std::size_t index = 0; index < tasks; ++index) {
        pool.run([&counts, &published] {
            counts.ended();
            return std::function<void()>([&published] { ++published; });
        });
        ASSERT_TRUE(counts.waitEnded(index + 1)) << "task " << index;
    }
    // The last outcome may still be on its way.
    for (int look = 0; look < 20000 && published.load() < tasks; ++look) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(published.load(), tasks);
    EXPECT_LE(pool.threadCount(), 8U);
}

// A pool whose thread watches for a task ends without waiting for one, and drops none it took.
TEST_P(ProducerThreadsTest, APoolWithAnIdleThreadEndsAtOnce)
{
    TaskCounts counts;
    {
        ProducerThreads pool(2, GetParam());
        pool.run([&counts] {
            counts.ended();
            return std::function<void()>();
        });
        ASSERT_TRUE(counts.waitEnded(1));
    }
    SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Idle, ProducerThreadsTest,
                         ::testing::Values(ProducerThreads::Idle::Sleeps, ProducerThreads::Idle::WatchesFirst),
                         [](const ::testing::TestParamInfo<ProducerThreads::Idle>& info) {
                             return std::string(info.param == ProducerThreads::Idle::Sleeps ? "Sleeps"
                                                                                            : "WatchesFirst");
                         });

}  // namespace
}  // namespace tolvan::scheduling::internals
