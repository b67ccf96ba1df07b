#include "scheduling/internals/ProducerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::scheduling::internals {
namespace {

using namespace std::chrono_literals;

// Counts the tasks that started and ended, and lets a test wait for a count (bounded, so that a
// task nobody runs fails the case instead of hanging it). Told under its lock, and shared with the
// tasks: a task that still tells after the test has seen its count uses nothing the test let go.
class TaskCounts {
public:
    void started() { change(m_started); }
    void ended() { change(m_ended); }
    bool waitStarted(std::size_t count) { return waitFor(m_started, count); }
    bool waitEnded(std::size_t count) { return waitFor(m_ended, count); }

private:
    void change(std::size_t& count)
    {
        const std::lock_guard lock(m_mutex);
        ++count;
        m_changed.notify_all();
    }
    bool waitFor(const std::size_t& count, std::size_t reached)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return count >= reached; });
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
    for (const int burst : {1, 2}) {
        const auto counts = std::make_shared<TaskCounts>();
        const auto together = std::make_shared<std::atomic<std::size_t>>(0);
        for (std::size_t index = 0; index < threads; ++index) {
            pool.run([counts, together] {
                counts->started();
                if (counts->waitStarted(threads)) {
                    ++*together;
                }
                counts->ended();
                return std::function<void()>();
            });
        }
        ASSERT_TRUE(counts->waitEnded(threads)) << "burst " << burst;
        EXPECT_EQ(together->load(), threads) << "burst " << burst << ": a task waited alone";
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
    const auto counts = std::make_shared<TaskCounts>();
    const auto published = std::make_shared<std::atomic<std::size_t>>(0);
    ProducerThreads pool(8, GetParam());
    for (std::size_t index = 0; index < tasks; ++index) {
        pool.run([counts, published] {
            counts->ended();
            return std::function<void()>([published] { ++*published; });
        });
        ASSERT_TRUE(counts->waitEnded(index + 1)) << "task " << index;
    }
    // The last outcome may still be on its way.
    for (int look = 0; look < 20000 && published->load() < tasks; ++look) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(published->load(), tasks);
    EXPECT_LE(pool.threadCount(), 8U);
}

// A pool whose thread has just finished a task (and may be watching for the next) ends without
// waiting out anything, on a thread of its own so that a destruction that hangs fails the case.
TEST_P(ProducerThreadsTest, APoolWithAnIdleThreadEnds)
{
    const auto counts = std::make_shared<TaskCounts>();
    const ProducerThreads::Idle idle = GetParam();
    auto ended = std::async(std::launch::async, [counts, idle] {
        ProducerThreads pool(2, idle);
        pool.run([counts] {
            counts->ended();
            return std::function<void()>();
        });
        return counts->waitEnded(1);
    });
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(ended.get());
}

INSTANTIATE_TEST_SUITE_P(Idle, ProducerThreadsTest,
                         ::testing::Values(ProducerThreads::Idle::Sleeps, ProducerThreads::Idle::WatchesFirst),
                         [](const ::testing::TestParamInfo<ProducerThreads::Idle>& info) {
                             return std::string(info.param == ProducerThreads::Idle::Sleeps ? "Sleeps"
                                                                                            : "WatchesFirst");
                         });

}  // namespace
}  // namespace tolvan::scheduling::internals
