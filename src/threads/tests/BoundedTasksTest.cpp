#include "threads/BoundedTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tolvan::threads {
namespace {

TEST(BoundedTasksTest, EveryIndexIsCalledOnceOnAtMostTheThreadsAskedThisOneAmongThem)
{
    struct Row {
        std::size_t count;
        std::size_t threads;
        std::size_t block;
    };
    const Row rows[] = {
        {0, 4, 1},       // nothing to call
        {1, 8, 64},      // one block: this thread alone
        {1000, 1, 64},   // one thread asked: this one
        {1000, 4, 64},   // blocks beyond the threads, the last one short
        {10, 32, 1},     // more threads asked than there are blocks
        {4097, 3, 512},  // a count that no block divides
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.count << " by " << row.block << " on " << row.threads);
        std::vector<std::atomic<int>> calls(row.count);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        forEachIndexSideBySide(
            row.count,
            [&](std::size_t index) {
                ++calls[index];
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            },
            row.threads, row.block);
        for (std::size_t index = 0; index < row.count; ++index) {
            ASSERT_EQ(calls[index].load(), 1) << index;
        }
        const std::size_t blocks = (row.count + row.block - 1) / row.block;
        EXPECT_LE(threads.size(), std::min(row.threads, blocks));
        if (blocks == 1 || row.threads == 1) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

}  // namespace
}  // namespace tolvan::threads
