#include "test_support/MachineSlowness.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tolvan::test_support {
namespace {

using namespace std::chrono_literals;

// The case's thread and three threads that only compute, on one core, for the fixture's life: a
// starved machine the case makes itself.
class StarvedCore {
public:
    StarvedCore()
    {
        EXPECT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof(m_before), &m_before), 0);
        int core = -1;
        for (int candidate = 0; candidate < CPU_SETSIZE && core < 0; ++candidate) {
            if (CPU_ISSET(candidate, &m_before)) {
                core = candidate;
            }
        }
        EXPECT_GE(core, 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        // The threads made from here on run on the one core as well.
        EXPECT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one), 0);
        for (int thread = 0; thread < 3; ++thread) {
            m_busy.emplace_back([this] {
                volatile unsigned long long sum = 0;
                while (!m_done) {
                    sum = sum + 1;
                }
            });
        }
    }

    ~StarvedCore()
    {
        m_done = true;
        for (std::thread& thread : m_busy) {
            thread.join();
        }
        EXPECT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(m_before), &m_before), 0);
    }

    StarvedCore(const StarvedCore&) = delete;
    StarvedCore& operator=(const StarvedCore&) = delete;

private:
    cpu_set_t m_before{};
    std::atomic<bool> m_done{false};
    std::vector<std::thread> m_busy;
};

// A wait that takes no processor time (a lock, a time-out) keeps its length in the machine's own
// time: the watch takes off only what the scheduler withheld from the thread.
TEST(MachineSlownessTest, AWaitThatTakesNoProcessorTimeKeepsItsLength)
{
    const SlownessWatch watch(::gettid());
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(watch.inMachineTime(std::chrono::steady_clock::now() - begun), 295ms);
}

// The same wait on a starved core keeps its whole length too: the thread was not ready while it
// waited, so the machine took nothing from it, however slow it is for everything else.
TEST(MachineSlownessTest, AWaitOnAStarvedCoreKeepsItsLength)
{
    std::chrono::steady_clock::duration own{};
    {
        const StarvedCore starved;
        const SlownessWatch watch(::gettid());
        const auto begun = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        own = watch.inMachineTime(std::chrono::steady_clock::now() - begun);
    }
    EXPECT_GE(own, 950ms);
}

// Work on a starved core: the thread gets about a quarter of the core, and its wall time counts as
// about a quarter of itself (other programs that share the core make it less, never more).
TEST(MachineSlownessTest, WorkOnAStarvedCoreCountsAsThePartItRan)
{
    std::chrono::steady_clock::duration own{};
    {
        const StarvedCore starved;
        const SlownessWatch watch(::gettid());
        const auto begun = std::chrono::steady_clock::now();
        volatile unsigned long long sum = 0;
        while (std::chrono::steady_clock::now() - begun < 1s) {
            sum = sum + 1;
        }
        // The last counts read by the watch's thread, which shares the core.
        std::this_thread::sleep_for(60ms);
        own = watch.inMachineTime(std::chrono::steady_clock::now() - begun);
    }
    EXPECT_LT(own, 600ms);
}

}  // namespace
}  // namespace tolvan::test_support
