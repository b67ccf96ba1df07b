/*
 * Checks how the updater chooses between invalidating all cached games, only the changed ones, or
 * none. The choice depends on whether anything is cached, on the presence and age of the stored
 * date and on the backend's answer. A run that invalidates pushes a single event with the releases
 * and the reason; a run against the backend then moves the stored date to the current time, even
 * if nothing had to be pushed. The date stays where it was when the client is stopping or the
 * queue is absent, and the refresh of the other pieces stores none.
 */
#include "user_library/internals/GamePieceCacheUpdater.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "user_library/internals/GamePieceCacheUpdateDate.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using client_base::GameDataChangedEvent;
using client_base::GameDataChangedReason;
using fundamentals::GameReleaseKey;
using test_support::BackendRoutes;
using UpdaterTestKeys = std::set<GameReleaseKey>;
using UpdaterTestReasons = std::set<GameDataChangedReason>;

constexpr long long updaterTestNow = 1700001000;

// Builds the backend's answer, with the same date for every release. For ids 4 and 9 it gives two
// steam items parted by a comma; for no ids it gives an empty list.
std::string updaterTestItems(const std::vector<std::string>& ids, long long date)
{
    std::string items;
    for (const auto& id : ids) {
        items += (items.empty() ? "" : ", ") + std::string(R"({"platform_id": "steam", "external_id": ")") + id +
                 R"(", "date_updated": )" + std::to_string(date) + "}";
    }
    return R"({"items": [)" + items + "]}";
}

// An updater over the test's session, the backend stand-in and a queue of game-data changes, at a
// fixed time of the system clock.
class GamePieceCacheUpdaterTest : public test_support::MainDatabaseTest {
protected:
    // Gives a new updater at each call, so between two runs of a test only the database, the queue
    // and the client carry anything over.
    GamePieceCacheUpdater makeUpdater()
    {
        return GamePieceCacheUpdater(client.sender(), session(), events.queue(),
                                     fundamentals::language::Language("en-US"), clock);
    }

    void cache(const std::string& key)
    {
        TitleGamePiece title(GameReleaseKey(key), BackendRoutes::userId);
        title.setValue(fundamentals::Optional<std::string>("Cached"));
        ASSERT_TRUE(storeGamePieceInDb(session(), title));
    }

    // Also replaces a date that a run has stored, which lets one test go through several ages: 600
    // gives 1700001000 - 600 = 1700000400.
    void storeLastUpdate(long long secondsAgo)
    {
        session() << GamePieceCacheUpdateDate(
            BackendRoutes::userId,
            fundamentals::chrono_algorithms::EpochSeconds(std::chrono::seconds(updaterTestNow - secondsAgo)));
    }

    std::vector<std::string> updateDates()
    {
        // Turns the stored text into epoch seconds, so that a row can be compared with the test's
        // numbers, as in "31|1700001000".
        return rows("SELECT userId, STRFTIME('%s', updateDate) FROM GamePieceCacheUpdateDates");
    }

    std::vector<GameDataChangedEvent> takeEvents()
    {
        std::vector<GameDataChangedEvent> taken;
        for (auto event = events.queue()->tryPop(); event.hasValue(); event = events.queue()->tryPop()) {
            taken.push_back(*event);
        }
        return taken;
    }

    // Takes everything from the queue, so it also proves that no second event was pushed. The size
    // is asserted first because the element is read next.
    void expectOneEvent(const UpdaterTestKeys& keys, GameDataChangedReason reason)
    {
        const auto pushed = takeEvents();
        ASSERT_EQ(pushed.size(), 1u);
        EXPECT_EQ(pushed[0].gameReleaseKeys, keys);
        EXPECT_EQ(pushed[0].reasons, UpdaterTestReasons{reason});
    }

    communication::MessageQueueRegisteringGuard<GameDataChangedEvent> events{
        communication::MessageQueueId::GameDataChanged};
    test_support::ManualSystemClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(updaterTestNow))};
    test_support::StandInClient client{BackendRoutes::userId};
    BackendRoutes routes{test_support::backendStandIn()};
    // No test here raises it; the test of a stopping client aborts the client's requests instead.
    fundamentals::AbortSignal abort;
    // The row that updateDates gives once a run has stored the fixed current time.
    const std::string now = std::to_string(BackendRoutes::userId) + "|" + std::to_string(updaterTestNow);
};

TEST_F(GamePieceCacheUpdaterTest, WithoutAnEarlierUpdateEveryCachedGameIsInvalidated)
{
    cache("steam_4");
    cache("qov_12");
    const service_library::LogCapture log(6);
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::AllGames);
    EXPECT_EQ(log.count("Game piece cache has never been updated before."), 1u);
    EXPECT_EQ(log.count("Starting forced update of all cached game pieces."), 1u);
    expectOneEvent((UpdaterTestKeys{GameReleaseKey("qov_12"), GameReleaseKey("steam_4")}),
                   GameDataChangedReason::PeriodicInvalidation);
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});
    // Invalidating everything needs no list of changes, so the backend is not asked.
    EXPECT_EQ(routes.hits("updatedReleases"), 0u);
}

TEST_F(GamePieceCacheUpdaterTest, WithNothingCachedNothingIsPushedButTheDateIsStored)
{
    const service_library::LogCapture log(8);
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::None);
    EXPECT_EQ(log.count("There are no games in generic cache to be invalidated."), 1u);
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});
    // Even with a date one minute old, the run must stop at the empty cache and not go on to ask
    // for changes.
    storeLastUpdate(60);
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::None);
    EXPECT_FALSE(makeUpdater().updateCacheOfNonGamesDbPieces());
    // Two runs against the backend and one of the other refresh, each logging it once.
    EXPECT_EQ(log.count("There are no games in generic cache to be invalidated."), 3u);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(routes.hits("updatedReleases"), 0u) << "nothing cached: nothing to ask for";
}

TEST_F(GamePieceCacheUpdaterTest, AnUpdateOlderThanFiveDaysInvalidatesEverythingAndFiveDaysExactlyAsksForChanges)
{
    cache("steam_4");
    cache("steam_5");
    // Five days are 5 * 86400 = 432000 s; this is one second more, and only a greater age counts
    // as too old.
    storeLastUpdate(432001);
    const service_library::LogCapture log(6);
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::AllGames);
    EXPECT_EQ(log.count("Time since the last update exceeds maximum (432001s > 432000s)."), 1u);
    EXPECT_EQ(takeEvents().at(0).reasons, UpdaterTestReasons{GameDataChangedReason::PeriodicInvalidation});
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});

    // At exactly five days the backend is asked; of what changed only the cached releases remain.
    storeLastUpdate(432000);
    // Release 4 is cached and 9 is not, which gives the two counts in the log: 2 changed, 1 left.
    routes.answer("updatedReleases", 200, updaterTestItems({"4", "9"}, updaterTestNow - 10));
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::ChangedGames);
    EXPECT_EQ(log.count("Starting update of cached game pieces for changed games only."), 1u);
    EXPECT_EQ(log.count("2 release(s) changed since the last cache update."), 1u);
    EXPECT_EQ(log.count("After removing non-cached releases there are 1 release(s) left to update."), 1u);
    expectOneEvent(UpdaterTestKeys{GameReleaseKey("steam_4")}, GameDataChangedReason::GamesDbInvalidation);
    const auto sent = routes.requestsOf("updatedReleases");
    // One request in all: the run that was over the maximum sent none.
    ASSERT_EQ(sent.size(), 1u);
    // Five days back rounds below what the backend keeps, so it goes one step later.
    EXPECT_EQ(sent[0].query, "updated_since=1699569600");
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});
}

TEST_F(GamePieceCacheUpdaterTest, ChangesOfNoCachedGameAndNoChangesPushNothingButMoveTheDate)
{
    cache("steam_4");
    const service_library::LogCapture log(8);
    storeLastUpdate(600);
    routes.answer("updatedReleases", 200, updaterTestItems({"9"}, updaterTestNow - 10));
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::None);
    EXPECT_EQ(log.count("After removing non-cached releases there are 0 release(s) left to update."), 1u);
    // The date moves although no event was pushed, so the next question starts from this run and
    // does not cover the same time again.
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});

    // Set back again, so that the second case starts from the same age as the first.
    storeLastUpdate(600);
    routes.answer("updatedReleases", 200, R"({"items": []})");
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::None);
    EXPECT_EQ(log.count("No games have changed since the last cache update."), 1u);
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(GamePieceCacheUpdaterTest, AFailedQuestionForChangesFallsBackToEveryCachedGame)
{
    cache("steam_4");
    storeLastUpdate(600);
    routes.answer("updatedReleases", 500, "{}");
    const service_library::LogCapture log(3);
    // Invalidating every cached game includes whatever the failed question would have named, so
    // the date may move to the current time as after any full run.
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::AllGames);
    EXPECT_EQ(log.count("Failed to update cache for changed games, falling back to updating cache for all games: "),
              1u);
    expectOneEvent(UpdaterTestKeys{GameReleaseKey("steam_4")}, GameDataChangedReason::PeriodicInvalidation);
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});
}

// A question for changes that the client's stop refuses is no failure of the backend's: an Info line
// says nothing is updated, no Error line is made, no cached game is invalidated and the last
// update's date stays for the next run to ask for the changes since it.
TEST_F(GamePieceCacheUpdaterTest, AQuestionTheStopRefusesInvalidatesNothingWithoutAnError)
{
    cache("steam_4");
    storeLastUpdate(600);
    // A good answer with a cached release is ready, so only the refusal can explain that nothing
    // is invalidated.
    routes.answer("updatedReleases", 200, updaterTestItems({"4"}, updaterTestNow - 10));
    // Taken after the date is stored and before the run, to show that the run leaves the row
    // alone.
    const std::vector<std::string> before = updateDates();
    client.sender().abortAllRequests();
    const service_library::LogCapture log;
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::None);
    EXPECT_TRUE(test_support::loggedAt(log, service_library::Logger::PriorityInformation,
                                       "The cached game pieces of changed games are not updated: the client stops ("));
    EXPECT_EQ(test_support::linesAt(log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(updateDates(), before);
    // The refusal comes before anything is sent: the backend saw no request.
    EXPECT_TRUE(routes.requestsOf("updatedReleases").empty());
}

TEST_F(GamePieceCacheUpdaterTest, AnUnreadableDateCountsAsNoUpdateSoThatTheNextOneRepairsIt)
{
    cache("steam_4");
    // The 31 has to equal BackendRoutes::userId, or the updater would not meet this row and two
    // rows would be left at the end. The user may exist already, hence OR IGNORE.
    execute("INSERT OR IGNORE INTO Users (id) VALUES (31); INSERT INTO GamePieceCacheUpdateDates VALUES (31, 'soon')");
    const service_library::LogCapture log(4);
    EXPECT_EQ(makeUpdater().updateCacheFromBackends(abort), CacheUpdateMethod::AllGames);
    EXPECT_EQ(log.count("The last game piece cache update date cannot be read: "), 1u);
    // The run replaced the unreadable text with a proper date, so the next run can read it.
    EXPECT_EQ(updateDates(), std::vector<std::string>{now});
}

TEST_F(GamePieceCacheUpdaterTest, TheNonGamesDbRefreshCoversEveryCachedGameAndStoresNoDate)
{
    cache("steam_4");
    cache("steam_5");
    const service_library::LogCapture log(6);
    EXPECT_TRUE(makeUpdater().updateCacheOfNonGamesDbPieces());
    EXPECT_EQ(log.count("Starting update of cached non-Games-DB game pieces."), 1u);
    EXPECT_EQ(log.count("Updating non-Games-DB data for 2 release(s)."), 1u);
    expectOneEvent((UpdaterTestKeys{GameReleaseKey("steam_4"), GameReleaseKey("steam_5")}),
                   GameDataChangedReason::NonGamesDbCacheInvalidation);
    // With no date stored, the next run against the backend still counts as the first one.
    EXPECT_TRUE(updateDates().empty());
}

TEST_F(GamePieceCacheUpdaterTest, WithoutTheQueueEveryUpdateIsANoOp)
{
    cache("steam_4");
    // The empty braces stand in the place of the queue; everything else is as makeUpdater passes
    // it.
    GamePieceCacheUpdater updater(client.sender(), session(), {}, fundamentals::language::Language("en-US"), clock);
    EXPECT_EQ(updater.updateCacheFromBackends(abort), CacheUpdateMethod::None);
    EXPECT_FALSE(updater.updateCacheOfNonGamesDbPieces());
    storeLastUpdate(600);
    // Called directly, so this way too is shown to check for the queue before it asks the backend.
    EXPECT_EQ(updater.updateCacheForChangedGames(abort, GamePieceCacheUpdateDate(BackendRoutes::userId)),
              CacheUpdateMethod::None);
    EXPECT_EQ(routes.hits("updatedReleases"), 0u);
    // Still the date from 600 s ago, 1700000400: had it moved with no event pushed, later runs
    // would miss the changes in between.
    EXPECT_EQ(updateDates(), std::vector<std::string>{std::to_string(BackendRoutes::userId) + "|" +
                                                      std::to_string(updaterTestNow - 600)});
}

}  // namespace
}  // namespace tolvan::user_library::internals
