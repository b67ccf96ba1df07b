#include "test_support/MachineSlowness.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tolvan::test_support {
namespace {

using namespace std::chrono_literals;

// A wait that takes no processor time (a lock, a time-out) keeps its length in the machine's own
// time: on a machine that is not starved the watch takes off only what the scheduler withheld.
TEST(MachineSlownessTest, AWaitThatTakesNoProcessorTimeKeepsItsLength)
{
    const SlownessWatch watch;
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    const auto own = watch.inMachineTime(std::chrono::steady_clock::now() - begun);
    // Ten times at most: a wait of ten times a bound fails it on any machine.
    EXPECT_GE(watch.slowness(), 1.0);
    EXPECT_LE(watch.slowness(), 10.0);
    EXPECT_GE(own * watch.slowness(), 299ms);
}

// The watch's thread and three threads that only compute, on one core: the watch gets about a
// quarter of it, and a wall time counts as about a quarter of itself.
TEST(MachineSlownessTest, AStarvedMachineCountsItsWallTimeAsLess)
{
    cpu_set_t before;
    ASSERT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof(before), &before), 0);
    int core = -1;
    for (int candidate = 0; candidate < CPU_SETSIZE && core < 0; ++candidate) {
        if (CPU_ISSET(candidate, &before)) {
            core = candidate;
        }
    }
    ASSERT_GE(core, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // The threads made from here on run on the one core as well.
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one), 0);
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int thread = 0; thread < 3; ++thread) {
        busy.emplace_back([&done] {
            volatile unsigned long long sum = 0;
            while (!done) {
                sum = sum + 1;
            }
        });
    }
    double slowness = 0;
    {
        const SlownessWatch watch;
        std::this_thread::sleep_for(1s);
        slowness = watch.slowness();
        EXPECT_LT(watch.inMachineTime(4s), 2s);
    }
    done = true;
    for (std::thread& thread : busy) {
        thread.join();
    }
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(before), &before), 0);
    // Other programs share the core too: more than the three threads' share, never less.
    EXPECT_GE(slowness, 2.5);
}

}  // namespace
}  // namespace tolvan::test_support
