#include "threads/UsableCores.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace tolvan::threads {
namespace {

// The cores of the calling thread's mask, in order.
std::vector<int> coresOfMask()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &mask)) {
                cores.push_back(core);
            }
        }
    }
    return cores;
}

TEST(UsableCoresTest, CountsTheCoresOfTheAffinityMaskNotOfTheMachine)
{
    const std::vector<int> cores = coresOfMask();
    ASSERT_FALSE(cores.empty());
    EXPECT_EQ(usableCores(), cores.size());
    EXPECT_LE(usableCores(), std::max(1U, std::thread::hardware_concurrency()));

    // A thread limited to one (and then to two) of the process's cores counts only those.
    for (const std::size_t limit : {std::size_t{1}, std::size_t{2}}) {
        if (cores.size() < limit) {
            continue;
        }
        unsigned counted = 0;
        bool limited = false;
        std::thread thread([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (std::size_t index = 0; index < limit; ++index) {
                CPU_SET(cores[index], &mask);
            }
            limited = ::pthread_setaffinity_np(::pthread_self(), sizeof(mask), &mask) == 0;
            counted = usableCores();
        });
        thread.join();
        ASSERT_TRUE(limited) << limit;
        EXPECT_EQ(counted, limit);
    }
}

// The watches of pools need a core each beside the thread that hands the tasks over and one for the
// tasks: the downloader's two pools from four cores, the download queue's watch beside them from five.
TEST(UsableCoresTest, WatchesNeedACoreEachBesideTwo)
{
    struct Row {
        unsigned cores;
        unsigned watchers;
        bool spare;
    };
    const Row rows[] = {{1, 1, false}, {2, 1, false}, {3, 1, true}, {3, 2, false},
                        {4, 2, true},  {4, 3, false}, {5, 3, true}, {16, 3, true}};
    for (const Row& row : rows) {
        EXPECT_EQ(coresToSpareForWatches(row.cores, row.watchers), row.spare) << row.cores << " " << row.watchers;
    }
}

}  // namespace
}  // namespace tolvan::threads
