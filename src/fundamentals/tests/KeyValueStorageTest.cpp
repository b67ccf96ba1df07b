/*
 * Exercises the in-memory key-value store through its interface, the per-type singleton, and the
 * check that says whether singletons load from the database. The singleton tests use two helper
 * types whose static counters outlive a single call, which is how a second construction or a retry
 * becomes visible. The concurrent test must set the expected number of callers before its threads
 * start, because the first constructor blocks until that many have arrived.
 */
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "fundamentals/Singleton.h"
#include "fundamentals/SingletonDatabaseInitialisation.h"
#include "fundamentals/SingletonInstance.h"

#include "error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace tolvan::fundamentals {
namespace {

using Values = std::map<std::string, std::string>;

TEST(InMemoryKeyValueStorageTest, StoresReplacesAndListsValuesInKeyOrder)
{
    InMemoryKeyValueStorage storage;
    // Calls go through the base reference to test the interface; iteration with begin and end is
    // reached through the concrete type.
    KeyValueStorage& generic = storage;
    generic.setValue("b", "1");
    generic.setValue("a", "x");
    generic.setValue("b", "2");
    generic.setValue("", "empty key");
    generic.setValue("B", "capital");

    EXPECT_EQ(generic.value("b"), "2");
    EXPECT_EQ(generic.value(""), "empty key");
    EXPECT_TRUE(generic.hasValue("B"));
    EXPECT_FALSE(generic.hasValue("c"));
    // Keys sort by character code, so the empty key comes first, then "B" (66), "a" (97) and "b"
    // (98).
    const Values expected{{"", "empty key"}, {"B", "capital"}, {"a", "x"}, {"b", "2"}};
    EXPECT_EQ(generic.allValues(), expected);
    EXPECT_EQ(Values(storage.begin(), storage.end()), expected);

    generic.clearValue("a");
    generic.clearValue("never set");
    EXPECT_FALSE(generic.hasValue("a"));
    // Five writes made four keys, since "b" was replaced; clearing "a" leaves three, and clearing
    // an unset key changes nothing.
    EXPECT_EQ(generic.allValues().size(), 3u);

    generic.clear();
    EXPECT_FALSE(generic.hasValue(""));
    EXPECT_FALSE(generic.hasValue("b"));
    const InMemoryKeyValueStorage& constant = storage;
    EXPECT_EQ(constant.begin(), constant.end());
}

TEST(InMemoryKeyValueStorageTest, MissingKeyThrowsWithTheLookupFailureAsRoot)
{
    InMemoryKeyValueStorage storage;
    storage.clearValue("plugin token");
    try {
        (void)storage.value("plugin token");
        FAIL() << "no error thrown";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Key plugin token does not exist.");
        // Stops the test here on an empty list, as calling front() on it would be undefined.
        ASSERT_FALSE(error.rootTypes().empty());
        EXPECT_EQ(error.rootTypes().front(), std::type_index(typeid(std::out_of_range)));
    }
}

// Counts its constructions; the first construction waits until every thread has asked for it.
struct CountedInstance {
    static inline std::atomic<int> constructions{0};
    static inline std::atomic<int> arrivals{0};
    static inline int expectedCallers = 0;
    static inline std::mutex mutex;
    static inline std::condition_variable allArrived;

    CountedInstance()
    {
        // Counted before the wait, so a second construction would show even while the first one is
        // still blocked.
        ++constructions;
        std::unique_lock lock(mutex);
        allArrived.wait(lock, [] { return arrivals.load() == expectedCallers; });
    }
};

TEST(SingletonTest, ConcurrentFirstCallersGetTheOneInstanceBuiltOnce)
{
    constexpr int callers = 8;
    CountedInstance::expectedCallers = callers;
    std::vector<CountedInstance*> seen(callers, nullptr);
    std::vector<std::thread> threads;
    for (int index = 0; index < callers; ++index) {
        threads.emplace_back([&seen, index] {
            {
                // The arrival is counted under the mutex the constructor waits with; otherwise the
                // notification could fall between its check and its sleep and be lost.
                std::lock_guard lock(CountedInstance::mutex);
                ++CountedInstance::arrivals;
            }
            CountedInstance::allArrived.notify_all();
            seen[index] = &Singleton<CountedInstance>::Instance();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(CountedInstance::constructions.load(), 1);
    for (CountedInstance* instance : seen) {
        EXPECT_EQ(instance, &Singleton<CountedInstance>::Instance());
    }
}

struct FailsOnce {
    static inline int attempts = 0;
    int attempt;
    // The counter rises before the throw, so the failed try counts: the first call is attempt 1
    // and throws, the second builds attempt 2, and the third returns that same object.
    FailsOnce() : attempt(++attempts)
    {
        if (attempt == 1) {
            throw std::runtime_error("database not ready");
        }
    }
};

TEST(SingletonTest, AConstructorThatThrowsLeavesTheInstanceToBeBuiltByTheNextCall)
{
    EXPECT_THROW(Singleton<FailsOnce>::Instance(), std::runtime_error);
    EXPECT_EQ(Singleton<FailsOnce>::Instance().attempt, 2);
    EXPECT_EQ(Singleton<FailsOnce>::Instance().attempt, 2);
}

TEST(SingletonDatabaseInitialisationTest, SingletonsLoadFromTheDatabase)
{
    EXPECT_TRUE(SingletonDatabaseInitialisation::shouldInitialise());
}

}  // namespace
}  // namespace tolvan::fundamentals

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::fundamentals::CountedInstance, std::mutex>;
template class tolvan::fundamentals::Singleton<tolvan::fundamentals::FailsOnce, std::mutex>;
