#include "user_library/internals/GamePiecesFiller.h"
#include "data_pieces/DataPiecesPullerThread.h"
#include "data_pieces/DataPiecesRequestScheduler.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/TypeName.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/UnusedRequestSender.h"
#include "user_library/internals/CompositeGamePieces.h"
#include "user_library/internals/JsonGamePieces.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/tests/PiecesFrameworkTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using framework_test::FrameworkEvents;
using framework_test::joinedNames;
using framework_test::RecordingTestCacher;
using framework_test::reportingScript;
using framework_test::ScriptedTestPuller;
using FillerTestScheduler = data_pieces::DataPiecesRequestScheduler<GamePiecesPuller, RecordingTestCacher>;
using FillerTestThread = data_pieces::DataPiecesSimplePullerThread<GamePiecesPuller>;
using FillerTestA = ScriptedTestPuller<1>;
using FillerTestB = ScriptedTestPuller<2>;
using FillerTestC = ScriptedTestPuller<3>;

const fundamentals::GameReleaseKey fillerTestKey("qov_7");

template <typename Puller>
std::unique_ptr<FillerTestThread> fillerTestThread(FrameworkEvents& events, typename Puller::Script script)
{
    return std::make_unique<FillerTestThread>(
        "Filler test " + fundamentals::typeName(typeid(Puller)),
        [&events, script](const fundamentals::AbortSignal&) { return std::make_unique<Puller>(events, script); });
}

// Three pullers on their own threads: A (summary, title) and B (images, title) first, C (title)
// after A; a cacher that records and caches nothing; the filler on the scheduler's queues.
class GamePiecesFillerTest : public ::testing::Test {
protected:
    FrameworkEvents& events() { return *eventsOwner; }

    void build(FillerTestA::Script a, FillerTestB::Script b, FillerTestC::Script c)
    {
        FillerTestScheduler::PullerThreads threads;
        threads.emplace(typeid(FillerTestA), fillerTestThread<FillerTestA>(events(), std::move(a)));
        threads.emplace(typeid(FillerTestB), fillerTestThread<FillerTestB>(events(), std::move(b)));
        threads.emplace(typeid(FillerTestC), fillerTestThread<FillerTestC>(events(), std::move(c)));
        scheduler = std::make_unique<FillerTestScheduler>("filler test", sender, std::move(threads), events());
        const FillerTestScheduler::SupportedPieces supported = {{typeid(FillerTestA), {"summary", "title"}},
                                                                {typeid(FillerTestB), {"images", "title"}},
                                                                {typeid(FillerTestC), {"title"}}};
        GamePiecesFiller::Dependencies dependencies;
        scheduler->addPullerDependencyEntry<GamePiecesFiller>(dependencies, supported, typeid(FillerTestA), {});
        scheduler->addPullerDependencyEntry<GamePiecesFiller>(dependencies, supported, typeid(FillerTestB), {});
        scheduler->addPullerDependencyEntry<GamePiecesFiller>(dependencies, supported, typeid(FillerTestC),
                                                              std::type_index(typeid(FillerTestA)));
        filler = std::make_unique<GamePiecesFiller>(scheduler->cacherQueue(), std::move(dependencies));
        QObject::connect(
            filler.get(), &GamePiecesFiller::failedToFillGamePieces, filler.get(),
            [this](GamePiecesCollection& collection) { events().add("failed: " + joinedNames(collection)); },
            Qt::DirectConnection);
        scheduler->startThreads();
    }

    void fillTitleImagesAndPrice()
    {
        GamePiecesCollection collection;
        collection.add(std::make_unique<TitleGamePiece>(fillerTestKey));
        collection.add(std::make_unique<ImagesGamePiece>(fillerTestKey));
        collection.add(std::make_unique<PriceGamePiece>(fillerTestKey));
        filler->fill(collection, filler->pullerDependencies().firstStageRoutes);
    }

    ~GamePiecesFillerTest() override
    {
        if (scheduler) {
            scheduler->shutdown();
        }
    }

    test_support::MainDatabaseFolder database;
    test_support::UnusedRequestSender sender;
    std::unique_ptr<FrameworkEvents> eventsOwner = std::make_unique<FrameworkEvents>();
    std::unique_ptr<FillerTestScheduler> scheduler;
    std::unique_ptr<GamePiecesFiller> filler;
};

TEST_F(GamePiecesFillerTest, EachTypeGoesToTheFirstRouteThatListsItAndWhatNoRouteListsFailsAtOnce)
{
    build(reportingScript(true), reportingScript(true), reportingScript(true));
    fillTitleImagesAndPrice();
    // price fails on the caller's thread; A and B each pull and have their pieces cached.
    ASSERT_TRUE(events().waitForCount(5));
    const auto happened = events().events();
    EXPECT_EQ(events().threadOf("failed: price/qov_7"), std::this_thread::get_id());
    EXPECT_THAT(happened, ::testing::UnorderedElementsAre(
                              "failed: price/qov_7", "pull 1: title/qov_7", "pull 2: images/qov_7",
                              "skipped " + fundamentals::typeName(typeid(FillerTestA)) + ": title/qov_7",
                              "skipped " + fundamentals::typeName(typeid(FillerTestB)) + ": images/qov_7"));
}

TEST_F(GamePiecesFillerTest, WhatTheLastPullerLeavesUnfilledFailsOnItsThread)
{
    struct Case {
        std::string name;
        FillerTestC::Script c;
    };
    const std::vector<Case> cases = {
        {"reported unfilled", reportingScript(false)},
        {"pull throws", [](GamePiecesCollection&, GamePiecesPullerListener&,
                           const std::type_index&) { throw std::runtime_error("no title today"); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        eventsOwner = std::make_unique<FrameworkEvents>();
        build(reportingScript(false), reportingScript(true), testCase.c);
        fillTitleImagesAndPrice();
        ASSERT_TRUE(events().waitForCount(6));
        EXPECT_THAT(events().events(), ::testing::UnorderedElementsAre(
                                           "failed: price/qov_7", "pull 1: title/qov_7", "pull 2: images/qov_7",
                                           "skipped " + fundamentals::typeName(typeid(FillerTestB)) + ": images/qov_7",
                                           "pull 3: title/qov_7", "failed: title/qov_7"));
        EXPECT_EQ(events().threadOf("failed: title/qov_7"), events().threadOf("pull 3: title/qov_7"));
        EXPECT_NE(events().threadOf("failed: title/qov_7"), events().threadOf("pull 1: title/qov_7"));
        scheduler->shutdown();
        scheduler.reset();
        filler.reset();
    }
}

// Blocks in its first pull until its thread is shut down.
class BlockingTestPuller : public GamePiecesPuller {
public:
    BlockingTestPuller(FrameworkEvents& events, const fundamentals::AbortSignal& abortSignal)
        : m_events(events), m_abortSignal(abortSignal)
    {
    }

    void getDataFor(GamePiecesCollection& collection, GamePiecesPullerListener& listener) override
    {
        m_events.add("pull: " + joinedNames(collection));
        while (!m_abortSignal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_events.add("released");
        listener.onProcessingDone(collection, typeid(*this));
    }

private:
    FrameworkEvents& m_events;
    const fundamentals::AbortSignal& m_abortSignal;
};

TEST(DataPiecesRequestScheduler, ShutdownLeavesNoWorkerRunningAndDropsWhatIsStillQueued)
{
    const test_support::MainDatabaseFolder database;
    test_support::UnusedRequestSender sender;
    FrameworkEvents events;
    FillerTestScheduler::PullerThreads threads;
    threads.emplace(
        typeid(BlockingTestPuller),
        std::make_unique<FillerTestThread>("Blocking thread", [&events](const fundamentals::AbortSignal& abort) {
            return std::make_unique<BlockingTestPuller>(events, abort);
        }));
    FillerTestScheduler scheduler("shutdown test", sender, std::move(threads), events);
    GamePiecesFiller::Dependencies dependencies;
    scheduler.addPullerDependencyEntry<GamePiecesFiller>(dependencies, {{typeid(BlockingTestPuller), {"title"}}},
                                                         typeid(BlockingTestPuller), {});
    GamePiecesFiller filler(scheduler.cacherQueue(), std::move(dependencies));
    scheduler.startThreads();
    for (const char* key : {"qov_1", "qov_2", "qov_3", "qov_4"}) {
        GamePiecesCollection collection;
        collection.add(std::make_unique<TitleGamePiece>(fundamentals::GameReleaseKey(key)));
        filler.fill(collection, filler.pullerDependencies().firstStageRoutes);
    }
    ASSERT_TRUE(events.waitForCount(1));

    scheduler.shutdown();
    // The blocked pull ended before shutdown() returned; the three requests behind it never ran and
    // the cacher thread stopped without taking the last report.
    const auto happened = events.events();
    EXPECT_THAT(happened, ::testing::UnorderedElementsAre("pull: title/qov_1", "released", "cacher shut down"));
    EXPECT_EQ(happened.front(), "pull: title/qov_1");
    scheduler.shutdown();
    EXPECT_EQ(events.events(), happened) << "a second shutdown changes nothing";
}

// Records the order of the cacher's outputs; caches the pieces of A, whose title updates the cache.
class OrderTestCacher : public data_pieces::DataPiecesCacher<GamePiecesCollection> {
public:
    void shutdown() override {}
    CacheResult cache(GamePiecesCollection collection) override
    {
        events.push_back("cache: " + joinedNames(collection));
        GamePiecesCollection updated = collection.extractTypes({"title"});
        return {GamePiecesCollection(), std::move(updated), std::move(collection)};
    }
    void onCachingSkipped(GamePiecesCollection collection) override
    {
        events.push_back("skipped: " + joinedNames(collection));
    }
    void onCacheUpdated(GamePiecesCollection collection) override
    {
        events.push_back("updated: " + joinedNames(collection));
    }
    void onCacheUpToDate(GamePiecesCollection collection) override
    {
        events.push_back("up to date: " + joinedNames(collection));
    }
    bool shouldCachePuller(const std::type_index& puller) override { return puller == typeid(FillerTestA); }

    std::vector<std::string> events;
};

TEST(DataPiecesCacher, PassesEveryGroupOnInOrderOrSkipsAPullerItDoesNotCache)
{
    struct Case {
        std::string name;
        std::type_index puller;
        bool withPieces;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"not cached", typeid(FillerTestB), true, {"skipped: summary/qov_7 title/qov_7"}},
        {"cached",
         typeid(FillerTestA),
         true,
         {"cache: summary/qov_7 title/qov_7", "skipped: ", "updated: title/qov_7", "up to date: summary/qov_7"}},
        {"cached, empty", typeid(FillerTestA), false, {"cache: ", "skipped: ", "updated: ", "up to date: "}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        OrderTestCacher cacher;
        GamePiecesCollection collection;
        if (testCase.withPieces) {
            collection.add(std::make_unique<TitleGamePiece>(fillerTestKey));
            collection.add(std::make_unique<SummaryGamePiece>(fillerTestKey));
        }
        cacher.cacheRequiredDataPieces(testCase.puller, collection);
        EXPECT_EQ(cacher.events, testCase.expected);
    }
}

TEST(DataPiecesRequestScheduler, ADependencyOnAPullerWithoutAThreadIsRefused)
{
    const test_support::MainDatabaseFolder database;
    test_support::UnusedRequestSender sender;
    FrameworkEvents events;
    FillerTestScheduler::PullerThreads threads;
    threads.emplace(typeid(FillerTestA), fillerTestThread<FillerTestA>(events, reportingScript(false)));
    const FillerTestScheduler scheduler("refusing test", sender, std::move(threads), events);
    const FillerTestScheduler::SupportedPieces supported = {{typeid(FillerTestA), {"title"}},
                                                            {typeid(FillerTestB), {"images"}}};
    struct Case {
        std::string name;
        std::type_index puller;
    };
    for (const auto& testCase :
         std::vector<Case>{{"no thread", typeid(FillerTestB)}, {"no row", typeid(FillerTestC)}}) {
        SCOPED_TRACE(testCase.name);
        GamePiecesFiller::Dependencies dependencies;
        try {
            scheduler.addPullerDependencyEntry<GamePiecesFiller>(dependencies, supported, testCase.puller, {});
            ADD_FAILURE() << "the entry was added";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "map::at:  key not found");
        }
        EXPECT_TRUE(dependencies.firstStageRoutes.empty());
    }
    GamePiecesFiller::Dependencies dependencies;
    scheduler.addPullerDependencyEntry<GamePiecesFiller>(dependencies, supported, typeid(FillerTestA),
                                                         std::type_index(typeid(FillerTestB)));
    ASSERT_EQ(dependencies.dependentRoutes.count(typeid(FillerTestB)), 1U);
    EXPECT_EQ(dependencies.dependentRoutes.at(typeid(FillerTestB)).front().first, std::set<std::string>{"title"});
}

}  // namespace
}  // namespace tolvan::user_library::internals
