/*
 * Drives the manager through start, restart, sleep, lost connection and a failing run, and checks
 * which of its two invalidations runs, when, and with which events. Due times follow a manual
 * steady clock, the age of the stored date a manual system clock and the length of a sleep a third
 * clock, so a test can move one without the others. A step lets the manager hand due work to the
 * executor, the work is run to its end, and then the queue, the backend's hits and the log are
 * checked. Log counts add up over the life of a capture, so later counts include earlier runs.
 */
#include "user_library/GamePieceCacheManager.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SleepController.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "user_library/internals/GamePieceCacheUpdateDate.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/SimpleGamePieces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::user_library {
namespace {

using client_base::GameDataChangedEvent;
using client_base::GameDataChangedReason;
using fundamentals::GameReleaseKey;
using test_support::BackendRoutes;
using namespace std::chrono_literals;

// Seconds since the epoch. The system clock stays here in every test, so the age of a stored date
// is exactly what storeLastUpdate was given.
constexpr long long managerTestNow = 1700001000;

// A manager on a real executor, a real sleep controller and the backend stand-in, over a real main
// database, with manual steady and system clocks and the queue of game-data changes registered as
// start-up does.
class GamePieceCacheManagerTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the executor is shut down while the
    // manager, the clocks and the client still exist.
    ~GamePieceCacheManagerTest() override { executor.shutdown(); }

    void cache(const std::string& key)
    {
        product_storage::tolvan_db::TolvanDb writer("cache manager test");
        internals::TitleGamePiece title(GameReleaseKey(key), BackendRoutes::userId);
        title.setValue(fundamentals::Optional<std::string>("Cached"));
        ASSERT_TRUE(internals::storeGamePieceInDb(writer.session(), title));
        writer.release();
    }

    // Dates the last update relative to the fixed system time: 100 gives 1700001000 - 100 =
    // 1700000900.
    void storeLastUpdate(long long secondsAgo)
    {
        product_storage::tolvan_db::TolvanDb writer("cache manager test");
        writer.session() << internals::GamePieceCacheUpdateDate(
            BackendRoutes::userId,
            fundamentals::chrono_algorithms::EpochSeconds(std::chrono::seconds(managerTestNow - secondsAgo)));
        writer.release();
    }

    // The steady clock at `seconds` after the start, then one service step: true when it handed
    // an invalidation to the executor, which is then run to its end.
    bool stepAt(std::chrono::seconds seconds)
    {
        // The time is absolute, not a step forward, so a test may repeat a moment or set an
        // earlier one.
        steadyClock.set(std::chrono::steady_clock::time_point(seconds));
        manager.processData();
        // Has to be read before finishRuns, which empties the executor. The result means something
        // only if the executor was empty before the step.
        const bool started = !executor.empty();
        finishRuns();
        return started;
    }

    // Runs the executor's consumers until every operation has left it; a consumer may start
    // another, which is run too.
    void finishRuns()
    {
        // Measured on the real clock: the manual one stands still here, so a deadline on it would
        // never pass and a stuck operation would hang the test.
        const auto giveUp = std::chrono::steady_clock::now() + 1min;
        while (!executor.empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "an invalidation did not end within a minute";
            executor.runConsumers(std::chrono::milliseconds(10));
        }
    }

    // Empties the queue, so each call gives only the events pushed since the one before, in the
    // order they were pushed.
    std::vector<GameDataChangedEvent> takeEvents()
    {
        std::vector<GameDataChangedEvent> taken;
        for (auto event = events.queue()->tryPop(); event.hasValue(); event = events.queue()->tryPop()) {
            taken.push_back(*event);
        }
        return taken;
    }

    // Joins the reasons of all events into one set. Number and order of the events are lost, so a
    // test that cares about them has to check the vector itself.
    static std::set<GameDataChangedReason> reasonsOf(const std::vector<GameDataChangedEvent>& pushed)
    {
        std::set<GameDataChangedReason> reasons;
        for (const auto& event : pushed) {
            reasons.insert(event.reasons.begin(), event.reasons.end());
        }
        return reasons;
    }

    void publish(std::unique_ptr<communication::Action> action)
    {
        publisher.publishAction(std::move(action));
        // Pending monitor calls are served before returning, because the tests check the manager's
        // state right after publish.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // Members are built in this order and destroyed in reverse: the database comes first and
    // outlives the rest, and the manager comes last because its constructor needs the client,
    // executor, sleep controller and clocks.
    test_support::MainDatabaseFolder database;
    communication::MessageQueueRegisteringGuard<GameDataChangedEvent> events{
        communication::MessageQueueId::GameDataChanged};
    test_support::StandInClient client{BackendRoutes::userId};
    BackendRoutes routes{test_support::backendStandIn()};
    // The tests count on it starting at zero: a manager started without setting it is due at 900
    // s.
    test_support::ManualSteadyClock steadyClock;
    test_support::ManualSystemClock systemClock{
        std::chrono::system_clock::time_point(std::chrono::seconds(managerTestNow))};
    // Separate from the manager's clocks, so that a sleep can last 1800 s without bringing any
    // timer closer to its due time.
    test_support::ManualSystemClock sleepClock;
    scheduling::SleepController sleepController{sleepClock};
    scheduling::OperationExecutor executor{"cache manager test", 2};
    communication::ActionPublisher publisher;
    GamePieceCacheManager manager{client.sender(), executor, sleepController, steadyClock, systemClock};
};

TEST_F(GamePieceCacheManagerTest, TheFirstRunComesAfterTheDelayAndTheNextOnesAtTheInterval)
{
    cache("steam_4");
    const service_library::LogCapture log(6);
    EXPECT_FALSE(manager.isStarted());
    EXPECT_FALSE(stepAt(1000s)) << "stopped until started";
    // Back to zero so that the delay ends at 900 s. Started at 1000 s, the first run would be due
    // only at 1900 s.
    steadyClock.set(std::chrono::steady_clock::time_point{});
    manager.startOrUpdate();
    EXPECT_TRUE(manager.isStarted());
    EXPECT_EQ(log.count("Starting or updating game piece cache manager."), 1u);
    EXPECT_EQ(log.count("Changing game piece cache invalidation delay to 900s."), 1u);

    // The delay's end is inclusive: one second short hands over nothing, 900 s exactly does.
    EXPECT_FALSE(stepAt(899s));
    EXPECT_TRUE(stepAt(900s));
    EXPECT_EQ(log.count("Changing game piece cache invalidation interval to 21600s."), 1u);
    // Never updated before: every cached game, which also restarts the other invalidation's timer.
    EXPECT_EQ(log.count("Game piece cache has never been updated before."), 1u);
    auto pushed = takeEvents();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("steam_4")});
    EXPECT_EQ(pushed[0].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::PeriodicInvalidation});

    // A restart with the same settings keeps the running interval.
    steadyClock.set(std::chrono::steady_clock::time_point(10000s));
    manager.startOrUpdate();
    // Two in all: one from the first run and one from this restart.
    EXPECT_EQ(log.count("Changing game piece cache invalidation interval to 21600s."), 2u);
    // The interval still counts from the first run: 900 + 21600 = 22500. Counting anew from the
    // restart would give 10000 + 900 = 10900 with the delay or 10000 + 21600 = 31600 with the
    // interval.
    EXPECT_FALSE(stepAt(22499s));
    // The backend names nothing changed: the next step lets the other invalidation run as well.
    routes.answer("updatedReleases", 200, R"({"items": []})");
    // The run at 900 s stored a date, so this one asks the backend for changes instead of
    // invalidating everything; an empty list leads to no event.
    EXPECT_TRUE(stepAt(22500s));
    EXPECT_EQ(routes.hits("updatedReleases"), 1u);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(stepAt(22500s)) << "the other invalidation's timer runs from the step at 10000 s";
    // 10000 + 21600 = 31600. The games-database run is next due at 22500 + 21600 = 44100, which is
    // why the backend's hits stay at one below.
    EXPECT_TRUE(stepAt(31600s));
    pushed = takeEvents();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::NonGamesDbCacheInvalidation});
    EXPECT_EQ(routes.hits("updatedReleases"), 1u);

    // An interval of zero stops the manager, so the step at 100000 s hands over nothing although
    // both timers would be long due.
    manager.changeInterval(0s);
    EXPECT_EQ(log.count("Stopping game piece cache manager."), 1u);
    EXPECT_FALSE(manager.isStarted());
    EXPECT_FALSE(stepAt(100000s));
}

TEST_F(GamePieceCacheManagerTest, AFirstRunWithNothingToDoForcesTheOtherInvalidationWhichFindsNothingEither)
{
    const service_library::LogCapture log(8, {"OperationExecutor"});
    manager.startOrUpdate();
    // One step covers both runs: the first one schedules the other while finishRuns is still
    // looping, and the loop ends only when the executor is empty.
    EXPECT_TRUE(stepAt(900s));
    EXPECT_EQ(log.count("Game piece cache has never been updated before."), 1u);
    EXPECT_EQ(log.count("Force-scheduling non-Games-DB game piece cache invalidation,because it is an initial one."),
              1u);
    EXPECT_EQ(log.count("Force-scheduling operation 'Non-Games-DB game piece cache invalidation'."), 1u);
    EXPECT_EQ(log.count("Starting update of cached non-Games-DB game pieces."), 1u);
    // Once from each of the two invalidations.
    EXPECT_EQ(log.count("There are no games in generic cache to be invalidated."), 2u);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(GamePieceCacheManagerTest, AFirstRunOfChangedGamesOnlyForcesTheOtherInvalidation)
{
    cache("steam_4");
    cache("steam_5");
    // A date only 100 s old makes the first run ask for changed games rather than invalidate all
    // of them.
    storeLastUpdate(100);
    routes.answer("updatedReleases", 200,
                  R"({"items": [{"platform_id": "steam", "external_id": "4", "date_updated": )" +
                      std::to_string(managerTestNow) + "}]}");
    const service_library::LogCapture log(6);
    manager.startOrUpdate();
    EXPECT_TRUE(stepAt(900s));
    EXPECT_EQ(log.count("Force-scheduling non-Games-DB game piece cache invalidation because the first game piece "
                        "cache update happened only for updated releases."),
              1u);
    const auto pushed = takeEvents();
    // The order matters: the changed release comes first, then the forced run with both cached
    // releases, including steam_5, which the backend did not name.
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0].gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("steam_4")});
    EXPECT_EQ(pushed[0].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::GamesDbInvalidation});
    EXPECT_EQ(pushed[1].gameReleaseKeys,
              (std::set<GameReleaseKey>{GameReleaseKey("steam_4"), GameReleaseKey("steam_5")}));
    EXPECT_EQ(pushed[1].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::NonGamesDbCacheInvalidation});

    // Later changed-games runs force nothing (the release changed at the time of the last update).
    EXPECT_TRUE(stepAt(22500s));
    EXPECT_EQ(takeEvents().size(), 1u);
    // Still the one line from the run at 900 s; the run at 22500 s added none.
    EXPECT_EQ(log.count("because the first game piece cache update happened only for updated releases."), 1u);
}

TEST_F(GamePieceCacheManagerTest, SleepStopsTheManagerAndOnlyALongerSleepThanTheThresholdForcesTheOtherRun)
{
    cache("steam_4");
    const service_library::LogCapture log(6);
    manager.startOrUpdate();
    // Sleep and wake-up are called on the controller directly, and the manager reacts within the
    // call, with no service step in between.
    sleepController.handleSleep();
    EXPECT_EQ(log.count("Stopping game piece cache manager due to system sleep."), 1u);
    EXPECT_FALSE(manager.isStarted());
    sleepClock.advance(1800s);
    sleepController.handleWakeUp();
    EXPECT_EQ(log.count("Starting game piece cache manager due to system wake."), 1u);
    EXPECT_TRUE(manager.isStarted());
    // Has to be checked before anything runs the executor, since an empty executor would then
    // prove nothing.
    EXPECT_TRUE(executor.empty()) << "a sleep of exactly the threshold forces nothing";

    sleepController.handleSleep();
    // Each sleep is measured by itself: the second counts as 1801 s, not 3601 s, and is one second
    // over the threshold.
    sleepClock.advance(1801s);
    sleepController.handleWakeUp();
    EXPECT_EQ(log.count("Force-scheduling non-Games-DB cache invalidation because wake-up happened after 1801s (more "
                        "than the threshold of 1800s)."),
              1u);
    finishRuns();
    const auto pushed = takeEvents();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(reasonsOf(pushed), std::set<GameDataChangedReason>{GameDataChangedReason::NonGamesDbCacheInvalidation});
    // The games-database run comes after the initial delay again.
    EXPECT_EQ(log.count("Changing game piece cache invalidation delay to 900s."), 3u);
}

TEST_F(GamePieceCacheManagerTest, LosingTheConnectionStopsTheManagerAndALongAbsenceForcesTheOtherRun)
{
    cache("steam_4");
    const service_library::LogCapture log(6);
    manager.startOrUpdate();
    publish(std::make_unique<communication::InternetConnectivityChangedAction>(false, 0));
    EXPECT_EQ(log.count("Stopping game piece cache manager after losing internet connection."), 1u);
    EXPECT_FALSE(manager.isStarted());
    // The action carries the length of the absence in milliseconds: 1800000 is 1800 s, exactly the
    // threshold, so nothing is forced.
    publish(std::make_unique<communication::InternetConnectivityChangedAction>(true, 1800000));
    EXPECT_EQ(log.count("Starting game piece cache manager after regaining internet connection."), 1u);
    EXPECT_TRUE(manager.isStarted());
    EXPECT_TRUE(executor.empty());

    // 3600999 ms is logged as 3600 s: the part below a second is cut off, not rounded. The length
    // comes from the action, so no loss has to be published first.
    publish(std::make_unique<communication::InternetConnectivityChangedAction>(true, 3600999));
    EXPECT_EQ(log.count("Force-scheduling non-Games-DB cache invalidation because internet connection was regained "
                        "after 3600s (more than the threshold of 1800s)."),
              1u);
    finishRuns();
    EXPECT_EQ(reasonsOf(takeEvents()),
              std::set<GameDataChangedReason>{GameDataChangedReason::NonGamesDbCacheInvalidation});
    manager.stop();
    EXPECT_FALSE(manager.isStarted());
}

TEST_F(GamePieceCacheManagerTest, AFailedRunIsLoggedAndTheManagerKeepsGoing)
{
    test_support::StandInClient signedOut;
    // Shares the fixture's executor and clocks. The fixture's own manager is never started here,
    // so whatever the executor runs comes from this one.
    GamePieceCacheManager withoutUser(signedOut.sender(), executor, sleepController, steadyClock, systemClock);
    const service_library::LogCapture log(3);
    withoutUser.startOrUpdate();
    steadyClock.set(std::chrono::steady_clock::time_point(900s));
    // stepAt can't be used, because it steps the fixture's manager.
    withoutUser.processData();
    finishRuns();
    EXPECT_EQ(log.count("Failed scheduling game piece cache invalidation: "), 1u);
    // The update date's constructor refuses a missing user by throwing; the run ends with that
    // message in the log and the manager stays started.
    EXPECT_EQ(log.count("GamePieceCacheUpdateDate must have a non-empty user ID"), 1u);
    EXPECT_TRUE(withoutUser.isStarted());
}

}  // namespace
}  // namespace tolvan::user_library
