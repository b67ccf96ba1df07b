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
#include <utility>

namespace tolvan::scheduling::internals {
namespace {

using namespace std::chrono_literals;

// Counts the tasks that started and ended and the outcomes published, and lets a test wait for a
// count (bounded, so that a task nobody runs fails the case instead of hanging it). Told under its
// lock, and shared with the tasks: a task that still tells after the test has seen its count uses
// nothing the test let go.
class TaskCounts {
public:
    void started() { change(m_started); }
    void ended() { change(m_ended); }
    void published() { change(m_published); }
    bool waitStarted(std::size_t count) { return waitFor(m_started, count); }
    bool waitEnded(std::size_t count) { return waitFor(m_ended, count); }
    bool waitPublished(std::size_t count) { return waitFor(m_published, count); }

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
    std::size_t m_published = 0;
};

// Waits (bounded) until the pool's idle threads are as asked: (asleep, watching).
bool waitForIdleThreads(const ProducerThreads& pool, std::pair<std::size_t, std::size_t> wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (pool.idleThreads() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100us);
    }
    return true;
}

class ProducerThreadsTest : public ::testing::TestWithParam<ProducerThreads::Idle> {};

// Each task of a burst waits until all of them run: the burst ends only when every task has a
// thread at once. The second burst comes once the threads are idle (all asleep, or one watching
// and the rest asleep), so a pool that wakes no sleeper for the tasks beyond the awake threads
// leaves one waiting.
TEST_P(ProducerThreadsTest, EveryTaskOfABurstBeyondTheAwakeThreadsGetsAThreadOfItsOwn)
{
    constexpr std::size_t threads = 4;
    const bool watches = GetParam() == ProducerThreads::Idle::WatchesFirst;
    // A watch that outlasts the case: the second burst finds the watching thread there.
    ProducerThreads pool(threads, GetParam(), 60s);
    const std::pair<std::size_t, std::size_t> idle =
        watches ? std::pair{threads - 1, std::size_t{1}} : std::pair{threads, std::size_t{0}};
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
        ASSERT_TRUE(waitForIdleThreads(pool, idle)) << "burst " << burst;
    }
}

// A stream of short tasks, each posted once the one before it has ended, as a download hands its
// verifications and renames over: every task runs, and the outcome of each is published.
TEST_P(ProducerThreadsTest, AStreamOfShortTasksEachPostedAfterTheLastEndedRunsThemAll)
{
    constexpr std::size_t tasks = 2000;
    const auto counts = std::make_shared<TaskCounts>();
    ProducerThreads pool(8, GetParam());
    for (std::size_t index = 0; index < tasks; ++index) {
        pool.run([counts] {
            counts->ended();
            return std::function<void()>([counts] { counts->published(); });
        });
        ASSERT_TRUE(counts->waitEnded(index + 1)) << "task " << index;
    }
    EXPECT_TRUE(counts->waitPublished(tasks));
    EXPECT_LE(pool.threadCount(), 8U);
}

// A pool whose thread is idle (watching for the next task, with a watch longer than the case)
// ends at once, on a thread of its own: a destruction that waits out the watch, or hangs, fails
// the case at the bound and is left behind.
TEST_P(ProducerThreadsTest, APoolWithAnIdleThreadEndsAtOnce)
{
    const auto counts = std::make_shared<TaskCounts>();
    const ProducerThreads::Idle idle = GetParam();
    const std::pair<std::size_t, std::size_t> idleThreads = idle == ProducerThreads::Idle::WatchesFirst
                                                                ? std::pair{std::size_t{0}, std::size_t{1}}
                                                                : std::pair{std::size_t{1}, std::size_t{0}};
    std::promise<bool> endedPromise;
    std::future<bool> ended = endedPromise.get_future();
    std::thread([counts, idle, idleThreads, endedPromise = std::move(endedPromise)]() mutable {
        bool ready = false;
        {
            ProducerThreads pool(2, idle, 60s);
            pool.run([counts] {
                counts->ended();
                return std::function<void()>();
            });
            ready = counts->waitEnded(1) && waitForIdleThreads(pool, idleThreads);
        }
        endedPromise.set_value(ready);
    }).detach();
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
