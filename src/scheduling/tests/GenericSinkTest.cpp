/*
 * Checks, on a clock that moves only when told to, when a sink hands its batch to the callback and
 * what that batch holds. Adds just collect; signalIfExpired() compares the batch's age and the
 * time since the last add with their limits, and either passes the batch on and returns true or
 * returns false. The container decides what a repeated add does: a set collapses it, a map keeps
 * the first value, a vector or list moves the item to the end. Sinks given a hash find repeats
 * through an index and must produce the same batches as those that scan.
 */
#include "scheduling/GenericSink.h"

#include "fundamentals/tests/FakeSteadyClock.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::scheduling {
namespace {

using namespace std::chrono_literals;
using fundamentals::testing::FakeSteadyClock;
using service_library::LogCapture;

class GenericSinkTest : public ::testing::Test {
protected:
    using KeySink = GenericSink<std::string, std::set<std::string>>;

    // The callback writes into the fixture's batches, so the sink must not outlive the fixture.
    // The first delay limits the age of a batch, the second the quiet time after the last add.
    KeySink makeKeySink(std::chrono::milliseconds maxDelay, std::chrono::milliseconds sinceLastAdd)
    {
        return KeySink("keys", maxDelay, sinceLastAdd, clock,
                       [this](std::set<std::string> batch) { batches.push_back(std::move(batch)); });
    }

    FakeSteadyClock clock;
    std::vector<std::set<std::string>> batches;
};

TEST_F(GenericSinkTest, QuietTimeHandsOnASingleAdd)
{
    LogCapture capture;
    auto sink = makeKeySink(10000ms, 5000ms);
    // With nothing added there is nothing to hand on, and no log line is written either.
    EXPECT_FALSE(sink.signalIfExpired());
    EXPECT_TRUE(capture.lines().empty());
    sink.add("qov_1");
    // The limit is inclusive: at 4999 ms the batch stays, at exactly 5000 ms it goes.
    clock.advance(4999ms);
    EXPECT_FALSE(sink.signalIfExpired());
    clock.advance(1ms);
    EXPECT_TRUE(sink.signalIfExpired());
    ASSERT_EQ(batches, (std::vector<std::set<std::string>>{{"qov_1"}}));
    EXPECT_TRUE(capture.contains(
        "Sink 'keys' is publishing 1 item(s). Maximum delay expired=false, delay since last add expired=true."));
    // The batch left with the previous call, so the same expired time does not publish again.
    EXPECT_FALSE(sink.signalIfExpired());
}

TEST_F(GenericSinkTest, MaximumAgeHandsOnABusyBatchAndTheNextAddStartsANewPeriod)
{
    LogCapture capture;
    auto sink = makeKeySink(10000ms, 5000ms);
    sink.add("a");
    clock.advance(4000ms);
    sink.add("b");
    clock.advance(4000ms);
    sink.add("c");
    // The batch is now 4000 + 4000 + 1999 = 9999 ms old. One more millisecond reaches the maximum
    // age, while the last add is just 2000 ms back, short of the 5000 ms of quiet.
    clock.advance(1999ms);
    EXPECT_FALSE(sink.signalIfExpired());
    clock.advance(1ms);
    EXPECT_TRUE(sink.signalIfExpired());
    ASSERT_EQ(batches, (std::vector<std::set<std::string>>{{"a", "b", "c"}}));
    EXPECT_TRUE(capture.contains(
        "Sink 'keys' is publishing 3 item(s). Maximum delay expired=true, delay since last add expired=false."));

    // This pause must not count towards the next batch. From "d" on, 4000 + 4000 + 1999 = 9999 ms
    // pass before the refusal below; measured from the previous hand-on it would be 12999 ms and
    // the sink would have signalled already.
    clock.advance(3000ms);
    sink.add("d");
    clock.advance(4000ms);
    sink.add("e");
    clock.advance(4000ms);
    sink.add("f");
    clock.advance(1999ms);
    EXPECT_FALSE(sink.signalIfExpired());
    clock.advance(1ms);
    EXPECT_TRUE(sink.signalIfExpired());
    EXPECT_EQ(batches.size(), 2u);
}

TEST_F(GenericSinkTest, DuplicatesCollapse)
{
    // A quiet time of 0 is switched off, so the age of 1000 ms alone triggers the hand-on.
    auto sink = makeKeySink(1000ms, 0ms);
    for (int index = 0; index < 3; ++index) {
        sink.add("qov_7");
    }
    clock.advance(1000ms);
    EXPECT_TRUE(sink.signalIfExpired());
    EXPECT_EQ(batches, (std::vector<std::set<std::string>>{{"qov_7"}}));
}

TEST_F(GenericSinkTest, VectorSinkMovesReAddedPairsToTheEnd)
{
    using Presence = std::pair<int, std::string>;
    std::vector<std::vector<Presence>> published;
    GenericSink<Presence, std::vector<Presence>> sink(
        "presence update", 10000ms, 3000ms, clock,
        [&published](std::vector<Presence> batch) { published.push_back(std::move(batch)); });
    // Whole pairs are compared, not users: the last add removes the first {1, "online"} and goes
    // to the end, while {1, "playing"} stays because its state differs.
    sink.add({1, "online"});
    sink.add({2, "away"});
    sink.add({1, "playing"});
    sink.add({1, "online"});
    clock.advance(3000ms);
    EXPECT_TRUE(sink.signalIfExpired());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (std::vector<Presence>{{2, "away"}, {1, "playing"}, {1, "online"}}));
}

// Equal pairs hash equal: the user alone is hashed, so unequal pairs of one user collide too.
struct GenericSinkTestUserHash {
    // A lookup with this hash must go on to compare whole pairs; trusting the hash would merge the
    // different states of one user.
    std::size_t operator()(const std::pair<int, std::string>& pair) const { return std::hash<int>{}(pair.first); }
};

// Two batches of the same five adds through an indexed sink over the container, each batch as a
// vector.
template <typename Container>
std::vector<std::vector<std::pair<int, std::string>>> genericSinkIndexedBatches(FakeSteadyClock& clock)
{
    using Presence = std::pair<int, std::string>;
    // Batches are copied into vectors whatever the container, so that list and vector results can
    // be held against one expected value.
    std::vector<std::vector<Presence>> published;
    GenericSink<Presence, Container, GenericSinkTestUserHash> sink(
        "presence update", 10000ms, 3000ms, clock,
        [&published](Container batch) { published.emplace_back(batch.begin(), batch.end()); });
    // Of the five adds, the fourth replaces the first and the fifth replaces the second, which
    // leaves {1, "playing"}, {1, "online"}, {2, "away"}. The second round repeats them to show
    // that nothing of the first remains in the index.
    for (int round = 0; round < 2; ++round) {
        sink.add({1, "online"});
        sink.add({2, "away"});
        sink.add({1, "playing"});
        sink.add({1, "online"});
        sink.add({2, "away"});
        clock.advance(3000ms);
        // An EXPECT, since the ASSERT macros return without a value and would not compile in a
        // function that returns one.
        EXPECT_TRUE(sink.signalIfExpired());
    }
    return published;
}

TEST_F(GenericSinkTest, AnIndexedListSinkFindsReAddedPairsAsTheVectorSinkDoes)
{
    using Presence = std::pair<int, std::string>;
    // Must exist before the sinks run: it collects the publishing lines of two containers with two
    // batches each, hence the count of 4 at the end.
    const LogCapture log;
    // The list moves a re-added pair to the end; the vector marks the earlier one and leaves it out.
    for (const auto& published : {genericSinkIndexedBatches<std::list<Presence>>(clock),
                                  genericSinkIndexedBatches<std::vector<Presence>>(clock)}) {
        // The index starts empty with each batch.
        ASSERT_EQ(published.size(), 2u);
        for (const auto& batch : published) {
            EXPECT_EQ(batch, (std::vector<Presence>{{1, "playing"}, {1, "online"}, {2, "away"}}));
        }
    }
    // The replaced pairs are not counted.
    EXPECT_EQ(log.count("Sink 'presence update' is publishing 3 item(s)."), 4u);
}

// Thousands of pairs of few users with many repeats, so that the index grows and its probes run
// through long stretches of one user's colliding pairs: the batch is what the scanning vector sink
// hands on.
TEST_F(GenericSinkTest, AnIndexedVectorSinkOfThousandsMatchesTheScanningOne)
{
    using Presence = std::pair<int, std::string>;
    std::vector<Presence> scanned;
    std::vector<Presence> indexed;
    GenericSink<Presence, std::vector<Presence>> scanning(
        "scanning", 10000ms, 3000ms, clock, [&scanned](std::vector<Presence> batch) { scanned = std::move(batch); });
    GenericSink<Presence, std::vector<Presence>, GenericSinkTestUserHash> index(
        "indexed", 10000ms, 3000ms, clock, [&indexed](std::vector<Presence> batch) { indexed = std::move(batch); });
    const std::vector<std::string> states{"online", "away", "offline", "playing"};
    // A fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::uint32_t seed = 7;
    for (int add = 0; add < 5000; ++add) {
        // Unsigned arithmetic wraps by definition, which this generator relies on.
        seed = seed * 1103515245U + 12345U;
        // Shifts take the higher bits, as the lowest bits of such a generator repeat after a short
        // period. 300 users with 4 states make at most 1200 distinct pairs, so 5000 adds must
        // contain many repeats.
        const Presence pair{static_cast<int>((seed >> 8U) % 300U), states[(seed >> 20U) % states.size()]};
        scanning.add(pair);
        index.add(pair);
    }
    // The clock stood still during the adds, so both sinks reach their quiet time together.
    clock.advance(3000ms);
    EXPECT_TRUE(scanning.signalIfExpired());
    EXPECT_TRUE(index.signalIfExpired());
    // Guards the comparison below, which two empty batches would pass as well.
    EXPECT_GT(scanned.size(), 500u);
    EXPECT_EQ(indexed, scanned);
    // Empty again: the next batch starts from nothing.
    index.add({1, "online"});
    clock.advance(3000ms);
    EXPECT_TRUE(index.signalIfExpired());
    EXPECT_EQ(indexed, (std::vector<Presence>{{1, "online"}}));
}

TEST_F(GenericSinkTest, MapSinkKeepsTheFirstValueOfAKey)
{
    using Entry = std::pair<const std::string, int>;
    std::vector<std::unordered_map<std::string, int>> published;
    GenericSink<Entry, std::unordered_map<std::string, int>> sink(
        "icons", 5000ms, 1000ms, clock,
        [&published](std::unordered_map<std::string, int> batch) { published.push_back(std::move(batch)); });
    // The second add has a key that is already there and leaves its value alone: the batch holds
    // 1, not 2.
    sink.add({"a", 1});
    sink.add({"a", 2});
    clock.advance(1000ms);
    EXPECT_TRUE(sink.signalIfExpired());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (std::unordered_map<std::string, int>{{"a", 1}}));
}

TEST_F(GenericSinkTest, ZeroDelaysSwitchTheirCriterionOff)
{
    // With both limits at 0 neither criterion can expire, even after a day.
    auto never = makeKeySink(0ms, 0ms);
    never.add("x");
    clock.advance(24h);
    EXPECT_FALSE(never.signalIfExpired());

    auto onlyByAge = makeKeySink(10000ms, 0ms);
    onlyByAge.add("y");
    clock.advance(9999ms);
    EXPECT_FALSE(onlyByAge.signalIfExpired());
    clock.advance(1ms);
    EXPECT_TRUE(onlyByAge.signalIfExpired());
    // Both sinks write to the same list, so this also shows that "x" was not published.
    EXPECT_EQ(batches, (std::vector<std::set<std::string>>{{"y"}}));
}

TEST_F(GenericSinkTest, NullCallbackIsRefused)
{
    try {
        // The constructor itself refuses, so the mistake shows where the sink is made and not at
        // its first hand-on.
        KeySink sink("empty", 1ms, 1ms, clock, nullptr);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Sink 'empty' callback may not be null!");
    }
}

}  // namespace
}  // namespace tolvan::scheduling
