/*
 * Tests that RandomNumberGenerator can draw both ends of its range and that one generator can
 * serve several threads at once.
 */
#include "fundamentals/RandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace tolvan::fundamentals {
namespace {

TEST(RandomNumberGeneratorTest, DrawsCoverTheInclusiveRange)
{
    RandomNumberGenerator<int> generator(3, 5);
    std::set<int> seen;
    // With fair draws, a given value is missed 1000 times with probability (2/3)^1000, so a gap in
    // the set is not bad luck.
    for (int draw = 0; draw < 1000; ++draw) {
        const int value = generator();
        ASSERT_GE(value, 3);
        ASSERT_LE(value, 5);
        seen.insert(value);
    }
    EXPECT_EQ(seen, (std::set<int>{3, 4, 5}));
}

TEST(RandomNumberGeneratorTest, SharedGeneratorServesSeveralThreads)
{
    RandomNumberGenerator<long long> generator(1, 9223372036854775807LL);
    std::vector<std::thread> threads;
    // Sized before the threads start, since each thread holds a reference to its own vector and
    // fills it without a lock.
    std::vector<std::vector<long long>> drawn(4);
    for (auto& values : drawn) {
        threads.emplace_back([&generator, &values] {
            for (int draw = 0; draw < 500; ++draw) {
                values.push_back(generator());
            }
        });
    }
    // The vectors may be read only after all writers have finished.
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<long long> distinct;
    for (const auto& values : drawn) {
        for (const long long value : values) {
            EXPECT_GE(value, 1);
            distinct.insert(value);
        }
    }
    // 2,000 draws from 2^63 values: a repeat means the engine state was shared unsafely.
    EXPECT_EQ(distinct.size(), 2000U);
}

}  // namespace
}  // namespace tolvan::fundamentals
