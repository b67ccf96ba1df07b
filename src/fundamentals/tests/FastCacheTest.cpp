#include "fundamentals/FastCache.h"
#include "fundamentals/LruCacheStrategy.h"
#include "fundamentals/SafeCache.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ProductId.h"
// Header-only value type; the process caches of the process facts are keyed by it.
#include "process_launching/Pid.h"
#include "service_library/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvan::fundamentals {
namespace {

// A steady clock that moves one nanosecond per read, so every use has its own instant.
struct TickClock {
    using time_point = std::chrono::steady_clock::time_point;
    static time_point now() { return time_point(std::chrono::nanoseconds(++ticks)); }
    static inline std::atomic<long long> ticks{0};
};

// A key type of the caller's own, formatted as the cache-miss message shows it.
struct ReleaseName {
    std::string platform;
    std::string id;
    bool operator==(const ReleaseName&) const = default;
};

}  // namespace
}  // namespace tolvan::fundamentals

template <>
struct fmt::formatter<tolvan::fundamentals::ReleaseName> : fmt::formatter<std::string> {
    auto format(const tolvan::fundamentals::ReleaseName& name, fmt::format_context& context) const
    {
        return fmt::format_to(context.out(), "{}_{}", name.platform, name.id);
    }
};

namespace tolvan::fundamentals {
namespace {

constexpr unsigned short capacity = 256;
using Cache = FastCache<int, std::string, capacity, cache_strategy::Lru<capacity, TickClock>>;

// The line of the array that holds the key.
long lineOf(const Cache& cache, int key)
{
    const auto line = cache.findLine(key);
    return line == cache.lines().end() ? -1 : line - cache.lines().begin();
}

int occupiedLines(const Cache& cache)
{
    int count = 0;
    for (const auto& line : cache.lines()) {
        count += line.isOccupied() ? 1 : 0;
    }
    return count;
}

// Keys 0..count-1 stored in order.
void fill(Cache& cache, int count)
{
    for (int key = 0; key < count; ++key) {
        cache.store(key, std::to_string(key));
    }
}

TEST(FastCacheTest, EmptyCacheMisses)
{
    const Cache cache;
    EXPECT_FALSE(cache.hasKey(1));
    EXPECT_EQ(occupiedLines(cache), 0);
    try {
        (void)cache[42];
        ADD_FAILURE() << "nothing thrown";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cache miss on the key '42'.");
    }
}

TEST(FastCacheTest, MissNamesTheKeyInItsOwnTextForm)
{
    FastCache<ReleaseName, int, 4, cache_strategy::Lru<4, TickClock>> cache;
    cache.store({"qov", "1207658924"}, 1);
    EXPECT_EQ((cache[ReleaseName{"qov", "1207658924"}]), 1);
    try {
        (void)cache[ReleaseName{"steam", "42"}];
        ADD_FAILURE() << "nothing thrown";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cache miss on the key 'steam_42'.");
    }
}

TEST(FastCacheTest, StoringAPresentKeyReplacesItsValueInPlace)
{
    Cache cache;
    fill(cache, 3);
    cache.store(1, "one");
    EXPECT_EQ(occupiedLines(cache), 3);
    EXPECT_EQ(lineOf(cache, 1), 1);
    EXPECT_EQ(cache[1], "one");
}

TEST(FastCacheTest, FullCacheReplacesLinesInTurn)
{
    Cache cache;
    fill(cache, capacity);
    EXPECT_EQ(occupiedLines(cache), capacity);
    EXPECT_EQ(lineOf(cache, 255), 255);

    cache.store(1000, "a");
    EXPECT_EQ(lineOf(cache, 1000), 0);
    EXPECT_FALSE(cache.hasKey(0));
    cache.store(1001, "b");
    EXPECT_EQ(lineOf(cache, 1001), 1);
    EXPECT_FALSE(cache.hasKey(1));
    EXPECT_EQ(occupiedLines(cache), capacity);
}

TEST(FastCacheTest, LookupMovesTheNextReplacementToTheLineAfterIt)
{
    struct Row {
        int lookedUpKey;
        long expectedLine;
    };
    const Row rows[] = {{100, 101}, {255, 0}, {0, 1}, {254, 255}};
    for (const auto& row : rows) {
        Cache cache;
        fill(cache, capacity);
        EXPECT_EQ(cache[row.lookedUpKey], std::to_string(row.lookedUpKey));
        cache.store(5000, "new");
        EXPECT_EQ(lineOf(cache, 5000), row.expectedLine) << "after looking up " << row.lookedUpKey;
        EXPECT_TRUE(cache.hasKey(row.lookedUpKey));
    }
}

TEST(FastCacheTest, ReplacementIsNotTheEarliestLineAfterScatteredLookups)
{
    Cache cache;
    fill(cache, capacity);
    // Lines 200, then 50, are used again: the first decrease is at line 51, although line 0 holds
    // the oldest instant.
    (void)cache[200];
    (void)cache[50];
    cache.store(7000, "new");
    EXPECT_EQ(lineOf(cache, 7000), 51);
}

TEST(FastCacheTest, RemovedLineIsTakenByTheNextNewKey)
{
    Cache cache;
    fill(cache, 50);
    cache.remove(10);
    EXPECT_FALSE(cache.hasKey(10));
    EXPECT_EQ(occupiedLines(cache), 49);
    cache.store(99, "new");
    EXPECT_EQ(lineOf(cache, 99), 10);
    // Line 10 is now the newest, so the instants first decrease at line 11: the rule replaces the
    // key there, although lines 50 and up are still empty.
    cache.store(100, "next");
    EXPECT_EQ(lineOf(cache, 100), 11);
    EXPECT_FALSE(cache.hasKey(11));

    cache.remove(12345);  // absent: nothing happens
    EXPECT_EQ(occupiedLines(cache), 50);
}

TEST(FastCacheTest, HasKeyIsNoUse)
{
    Cache cache;
    fill(cache, capacity);
    EXPECT_TRUE(cache.hasKey(100));
    EXPECT_NE(cache.findLine(100), cache.lines().end());
    cache.store(5000, "new");
    EXPECT_EQ(lineOf(cache, 5000), 0);
}

// One lookup instead of hasKey and operator[]: a hit is a use of its line just as operator[] is.
TEST(FastCacheTest, FindUsesTheLineAsTheLookupDoes)
{
    const long lookedUp[] = {100, 255, 0};
    for (const long key : lookedUp) {
        Cache byFind;
        Cache byLookup;
        fill(byFind, capacity);
        fill(byLookup, capacity);
        const std::string* found = byFind.find(static_cast<int>(key));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, std::to_string(key));
        EXPECT_EQ(byLookup[static_cast<int>(key)], std::to_string(key));
        byFind.store(5000, "new");
        byLookup.store(5000, "new");
        EXPECT_EQ(lineOf(byFind, 5000), lineOf(byLookup, 5000)) << key;
    }
    Cache cache;
    fill(cache, capacity);
    EXPECT_EQ(cache.find(4000), nullptr);
    // A miss is no use.
    cache.store(5000, "new");
    EXPECT_EQ(lineOf(cache, 5000), 0);
}

TEST(SafeCacheTest, OperationsAndMissUnderTheLock)
{
    // The capacity of Cache: GCC folds the identical code of a second capacity with the same key
    // and value types into one function and then warns that the smaller cache is indexed out of
    // its bounds.
    SafeCache<int, std::string, capacity, cache_strategy::Lru<capacity, TickClock>> cache;
    EXPECT_FALSE(cache.hasKey(1));
    cache.store(1, "one");
    EXPECT_TRUE(cache.hasKey(1));
    EXPECT_EQ(cache[1], "one");
    EXPECT_EQ(cache.find(1), Optional<std::string>("one"));
    EXPECT_FALSE(cache.find(2).hasValue());
    cache.remove(1);
    EXPECT_FALSE(cache.find(1).hasValue());
    try {
        (void)cache[1];
        ADD_FAILURE() << "nothing thrown";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cache miss on the key '1'.");
    }
}

TEST(SafeCacheTest, ProcessIdKeysShowAsDecimalNumbers)
{
    using process_launching::Pid;
    SafeCache<Pid, std::string, capacity, cache_strategy::Lru<capacity>> executables;
    executables.store(Pid(4242), "/usr/bin/game");
    EXPECT_EQ(executables[Pid(4242)], "/usr/bin/game");
    try {
        (void)executables[Pid(31337)];
        ADD_FAILURE() << "nothing thrown";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Cache miss on the key '31337'.");
    }
}

TEST(SafeCacheTest, ThreadsShareOneCache)
{
    SafeCache<int, std::string, capacity, cache_strategy::Lru<capacity>> cache;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&cache, thread] {
            for (int i = 0; i < 200; ++i) {
                const int key = thread * 1000 + i;
                cache.store(key, std::to_string(key));
                if (cache.hasKey(key - 1)) {
                    try {
                        (void)cache[key - 1];
                    } catch (const error_handling::TracedError&) {
                        // evicted in between by another thread: allowed
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    int present = 0;
    for (int thread = 0; thread < 4; ++thread) {
        for (int i = 0; i < 200; ++i) {
            const int key = thread * 1000 + i;
            if (cache.hasKey(key)) {
                ++present;
                EXPECT_EQ(cache[key], std::to_string(key));
            }
        }
    }
    // Lookups move the replacement point, so some lines can be replaced before all are filled.
    EXPECT_GT(present, 0);
    EXPECT_LE(present, capacity);
}

// Lines are found by the hash of their key first: ids that are no numbers hash without a line,
// and keys of equal hash (every key of a type it cannot hash) are still told apart.
TEST(FastCacheTest, KeysOfEveryKindAreFoundByTheirOwnLineOnly)
{
    service_library::LogCapture capture(8);
    FastCache<ProductId, int, 4, cache_strategy::Lru<4, TickClock>> products;
    const std::vector<std::string> ids{"1207", "", "not a number", "01207"};
    for (std::size_t index = 0; index < ids.size(); ++index) {
        products.store(ProductId(ids[index]), static_cast<int>(index));
    }
    for (std::size_t index = 0; index < ids.size(); ++index) {
        const int* found = products.find(ProductId(ids[index]));
        ASSERT_NE(found, nullptr) << ids[index];
        EXPECT_EQ(*found, static_cast<int>(index));
    }
    EXPECT_EQ(products.find(ProductId("1208")), nullptr);
    products.remove(ProductId("not a number"));
    EXPECT_FALSE(products.hasKey(ProductId("not a number")));
    EXPECT_TRUE(products.hasKey(ProductId("01207")));
    EXPECT_TRUE(capture.lines().empty());

    FastCache<ReleaseName, int, 4, cache_strategy::Lru<4, TickClock>> releases;
    releases.store({"qov", "1"}, 1);
    releases.store({"steam", "1"}, 2);
    releases.store({"qov", "1"}, 3);
    EXPECT_EQ((releases[ReleaseName{"qov", "1"}]), 3);
    EXPECT_EQ((releases[ReleaseName{"steam", "1"}]), 2);
    EXPECT_EQ(releases.lines()[2].isOccupied(), false);
}

}  // namespace
}  // namespace tolvan::fundamentals
