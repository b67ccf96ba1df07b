/*
 * Checks when GamePiecesSink lets collected pieces go and which pieces a batch then holds. Time
 * comes from a manual clock, so nothing waits: a test adds pieces, moves the clock, calls
 * process(), and the sink hands a finished batch to the callback given at construction. A batch
 * leaves once the time since its last addition or its total wait reaches the limit for its highest
 * priority. The last test covers the function that builds those limits from optional overrides.
 */
#include "user_library/GamePiecesSink.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library {
namespace {

using data_pieces::PieceResponsePriority;
using fundamentals::GameReleaseKey;
using namespace std::chrono_literals;

// One addition of a piece of a priority at a time.
struct SinkTestAddition {
    // Must be a multiple of 10 ms, and the additions must be in ascending order. The run compares
    // this with its current tick for equality, so an addition off the grid would be skipped and
    // block those after it.
    std::chrono::milliseconds at;
    PieceResponsePriority priority;
    std::string key;
};

// The piece is always a title, so the release key alone decides whether two additions are the same
// piece.
internals::GamePiecesCollection sinkTestPieces(PieceResponsePriority priority, const std::string& key)
{
    auto piece = std::make_unique<internals::TitleGamePiece>(GameReleaseKey(key), 3);
    piece->setResponsePriority(priority);
    internals::GamePiecesCollection collection;
    collection.add(std::move(piece));
    return collection;
}

// Runs process() every 10 ms up to the end and returns when the batches left, and their sizes.
struct SinkTestRun {
    // Both lists grow together: entry n of each describes the same batch.
    std::vector<std::chrono::milliseconds> sentAt;
    std::vector<std::size_t> sizes;
};

SinkTestRun runSinkTimeline(const std::vector<SinkTestAddition>& additions, std::chrono::milliseconds end,
                            GamePiecesSink::PrioritySettings settings = GamePiecesSink::defaultPrioritySettings_)
{
    test_support::ManualSteadyClock clock;
    SinkTestRun run;
    // Declared before the sink, whose callback reads it by reference to stamp each batch.
    std::chrono::milliseconds now{0};
    GamePiecesSink sink(
        clock,
        [&run, &now](internals::GamePiecesCollection batch) {
            run.sentAt.push_back(now);
            run.sizes.push_back(batch.size());
        },
        std::move(settings));
    std::size_t next = 0;
    // The end itself is still processed, so a batch due exactly then is recorded.
    for (; now <= end; now += 10ms) {
        clock.set(std::chrono::steady_clock::time_point(now));
        // Everything due at this tick is added before process() runs, so these pieces can still
        // join a batch that leaves at the same tick.
        for (; next < additions.size() && additions[next].at == now; ++next) {
            auto pieces = sinkTestPieces(additions[next].priority, additions[next].key);
            sink.addToSink(pieces);
            // The sink takes the pieces out of the collection it is given and leaves it empty.
            EXPECT_TRUE(pieces.empty());
        }
        sink.process();
    }
    return run;
}

TEST(GamePiecesSink, BatchesLeaveByTheTimersOfTheirHighestPriority)
{
    struct Case {
        std::string name;
        std::vector<SinkTestAddition> additions;
        std::vector<std::chrono::milliseconds> sentAt;
        std::vector<std::size_t> sizes;
    };
    const auto normal = PieceResponsePriority::Normal;
    // The default limits, as last addition and total wait in ms, are Low 1000 and 5000, Normal 200
    // and 600, High 50 and 150. Normal pieces every 100 ms keep restarting the 200 ms timer, so
    // the total wait ends the batch at 600 with all seven. High at 0 then Low at 50 keeps High's
    // limits: 50 + 50 = 100. Adding the same piece again at 10 restarts the timer (210) but leaves
    // one piece. None waits without limit, and its 500 ms do not count towards High's 150, or that
    // batch would leave at 500 instead of 550.
    const std::vector<Case> cases = {
        {"one Normal piece", {{0ms, normal, "qov_1"}}, {200ms}, {1}},
        {"Normal every 100 ms",
         {{0ms, normal, "qov_1"},
          {100ms, normal, "qov_2"},
          {200ms, normal, "qov_3"},
          {300ms, normal, "qov_4"},
          {400ms, normal, "qov_5"},
          {500ms, normal, "qov_6"},
          {600ms, normal, "qov_7"}},
         {600ms},
         {7}},
        {"Low then High",
         {{0ms, PieceResponsePriority::Low, "qov_1"}, {100ms, PieceResponsePriority::High, "qov_2"}},
         {150ms},
         {2}},
        {"High then Low",
         {{0ms, PieceResponsePriority::High, "qov_1"}, {50ms, PieceResponsePriority::Low, "qov_2"}},
         {100ms},
         {2}},
        {"the same piece twice", {{0ms, normal, "qov_1"}, {10ms, normal, "qov_1"}}, {210ms}, {1}},
        {"only None", {{0ms, PieceResponsePriority::None, "qov_1"}}, {}, {}},
        {"None joined by High",
         {{0ms, PieceResponsePriority::None, "qov_1"}, {500ms, PieceResponsePriority::High, "qov_2"}},
         {550ms},
         {2}},
        {"two batches", {{0ms, normal, "qov_1"}, {400ms, normal, "qov_2"}}, {200ms, 600ms}, {1, 1}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Runs well past the latest expected batch at 600 ms, so an extra one would show up too.
        const SinkTestRun run = runSinkTimeline(testCase.additions, 1500ms);
        EXPECT_EQ(run.sentAt, testCase.sentAt);
        EXPECT_EQ(run.sizes, testCase.sizes);
    }
}

// Of two pieces of one release and type that meet in the sink, the younger (the higher data id)
// leaves, whichever came first: a refreshed value that is pending when an answer read from the
// cache before it arrives is the one sent.
TEST(GamePiecesSink, OfTwoPiecesOfOneReleaseAndTypeTheYoungerLeaves)
{
    struct Case {
        std::string name;
        std::uint64_t firstDataId;
        std::uint64_t secondDataId;
        std::string sent;
    };
    // With equal data ids, the piece added later replaces the one that is waiting.
    const std::vector<Case> cases = {
        {"the second younger", 5, 7, R"({"title":"second"})"},
        {"the second older", 7, 5, R"({"title":"first"})"},
        {"the same data id", 5, 5, R"({"title":"second"})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        test_support::ManualSteadyClock clock;
        std::vector<std::string> sent;
        GamePiecesSink sink(
            clock,
            [&sent](internals::GamePiecesCollection batch) {
                batch.foreachPiece(fundamentals::AbortSignal::nonAbortable_,
                                   [&sent](const std::unique_ptr<internals::GamePiece>& piece) {
                                       sent.push_back(piece->value()->serialized());
                                   });
            },
            GamePiecesSink::defaultPrioritySettings_);
        // The order of this list is the order of arrival; only the data ids differ between the
        // cases.
        for (const auto& [dataId, title] : {std::pair{testCase.firstDataId, std::string("first")},
                                            std::pair{testCase.secondDataId, std::string("second")}}) {
            auto piece = std::make_unique<internals::TitleGamePiece>(GameReleaseKey("qov_1"), 3);
            piece->setValue(fundamentals::Optional<std::string>(title));
            // The serial number is the data id by which the sink tells the younger piece.
            piece->setSerialNumber(dataId);
            internals::GamePiecesCollection pieces;
            pieces.add(std::move(piece));
            sink.addToSink(pieces);
        }
        // One second reaches even Low's 1000 ms since the last addition, so the batch is due
        // whether the piece is Low, Normal or High.
        clock.advance(1s);
        sink.process();
        // Comparing the whole list also shows that the other piece was not sent alongside.
        EXPECT_EQ(sent, std::vector<std::string>{testCase.sent});
    }
}

TEST(GamePiecesSink, AZeroTimeoutLeavesTheOtherTimerAndEmptyAdditionsTouchNothing)
{
    auto settings = GamePiecesSink::defaultPrioritySettings_;
    // The first number is the limit since the last addition, the second the total wait. Zero
    // switches a timer off and does not mean "at once": the batch leaves at 300, not at 0.
    settings[PieceResponsePriority::Normal] = {0, 300};
    const auto run = runSinkTimeline({{0ms, PieceResponsePriority::Normal, "qov_1"}}, 1000ms, settings);
    EXPECT_EQ(run.sentAt, std::vector<std::chrono::milliseconds>{300ms});

    test_support::ManualSteadyClock clock;
    std::size_t batches = 0;
    GamePiecesSink sink(
        clock, [&batches](internals::GamePiecesCollection) { ++batches; }, GamePiecesSink::defaultPrioritySettings_);
    // Adding an empty collection starts no timer, so even ten seconds later there is no batch to
    // send.
    internals::GamePiecesCollection empty;
    sink.addToSink(empty);
    clock.advance(10s);
    sink.process();
    EXPECT_EQ(batches, 0u);

    // This sink has limits for Low only. A Normal piece is refused with an exception as soon as it
    // is added, not later in process().
    GamePiecesSink lacking(clock, [&batches](internals::GamePiecesCollection) { ++batches; },
                           {{PieceResponsePriority::Low, {1, 1}}});
    auto pieces = sinkTestPieces(PieceResponsePriority::Normal, "qov_1");
    EXPECT_THROW(lacking.addToSink(pieces), std::out_of_range);
}

TEST(GamePiecesSink, DefaultsHoldTheLargestValueForNone)
{
    const auto& defaults = GamePiecesSink::defaultPrioritySettings_;
    // This is the largest signed 64-bit number, which in practice means that pieces of priority
    // None never leave by their own timers.
    EXPECT_EQ(defaults.at(PieceResponsePriority::None).lastAddTimeoutMs, 9223372036854775807LL);
    EXPECT_EQ(defaults.at(PieceResponsePriority::None).totalWaitTimeoutMs, 9223372036854775807LL);
    EXPECT_EQ(defaults.at(PieceResponsePriority::Low), (PiecePrioritySettings{1000, 5000}));
    EXPECT_EQ(defaults.at(PieceResponsePriority::Normal), (PiecePrioritySettings{200, 600}));
    EXPECT_EQ(defaults.at(PieceResponsePriority::High), (PiecePrioritySettings{50, 150}));
}

TEST(GamePiecesSinkSettings, GivenKeysReplaceOneValueEachAndUnusableOnesKeepTheDefault)
{
    struct Case {
        std::string name;
        GamePiecesSinkOverrides overrides;
        PiecePrioritySettings low;
        PiecePrioritySettings normal;
        PiecePrioritySettings high;
        // Texts that must each be logged once. They need not be complete: the row with all six
        // overrides names only two of its lines.
        std::vector<std::string> logged;
    };
    GamePiecesSinkOverrides highLastAdd;
    highLastAdd.lastAddHigh = 20ms;
    // The values go in pairs of last addition and total wait, for Low, Normal and High in turn,
    // which gives {1, 2}, {3, 4} and {5, 6}.
    GamePiecesSinkOverrides all{1ms, 2ms, 3ms, 4ms, 5ms, 6ms};
    GamePiecesSinkOverrides negative;
    // A negative limit is dropped with a message, and the default of 5000 stays.
    negative.totalWaitLow = -5ms;
    GamePiecesSinkOverrides bothZero;
    // With both timers off, nothing would ever send Normal pieces, so the pair is refused and both
    // defaults, 200 and 600, stay.
    bothZero.lastAddNormal = 0ms;
    bothZero.totalWaitNormal = 0ms;
    GamePiecesSinkOverrides oneZero;
    // A single zero is accepted, because the total wait of 600 still ends the batch.
    oneZero.lastAddNormal = 0ms;
    const std::vector<Case> cases = {
        {"none", {}, {1000, 5000}, {200, 600}, {50, 150}, {}},
        {"High last add",
         highLastAdd,
         {1000, 5000},
         {200, 600},
         {20, 150},
         {"Overriding game pieces sink 'last add timeout' for priority=High. New timeout: 20ms."}},
        {"all six",
         all,
         {1, 2},
         {3, 4},
         {5, 6},
         {"Overriding game pieces sink 'total wait timeout' for priority=Low. New timeout: 2ms.",
          "Overriding game pieces sink 'last add timeout' for priority=Normal. New timeout: 3ms."}},
        {"negative", negative, {1000, 5000}, {200, 600}, {50, 150}, {"a time-out cannot be negative"}},
        {"both zero", bothZero, {1000, 5000}, {200, 600}, {50, 150}, {"its pieces would never be sent"}},
        {"one zero",
         oneZero,
         {1000, 5000},
         {0, 600},
         {50, 150},
         {"Overriding game pieces sink 'last add timeout' for priority=Normal. New timeout: 0ms."}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // One capture per row, created before the settings are built, so the counts hold no lines
        // from earlier rows.
        const service_library::LogCapture capture(6);
        const auto settings = gamePiecesSinkSettings(testCase.overrides);
        EXPECT_EQ(settings.at(PieceResponsePriority::Low), testCase.low);
        EXPECT_EQ(settings.at(PieceResponsePriority::Normal), testCase.normal);
        EXPECT_EQ(settings.at(PieceResponsePriority::High), testCase.high);
        // None has no override and keeps its default in every row.
        EXPECT_EQ(settings.at(PieceResponsePriority::None),
                  GamePiecesSink::defaultPrioritySettings_.at(PieceResponsePriority::None));
        for (const auto& line : testCase.logged) {
            EXPECT_EQ(capture.count(line), 1u) << line;
        }
        // Without overrides nothing about the sink may be logged at all.
        if (testCase.logged.empty()) {
            EXPECT_EQ(capture.count("game pieces sink"), 0u);
        }
    }
}

}  // namespace
}  // namespace tolvan::user_library
