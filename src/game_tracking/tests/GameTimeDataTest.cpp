#include "game_tracking/GameTime.h"
#include "game_tracking/GameTimeDataManager.h"
#include "game_tracking/GameTimeEventData.h"
#include "game_tracking/GameTimesUpdatedAction.h"
#include "game_tracking/LastPlayedDateEntity.h"

#include "analytics/Analytics.h"
#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/AbortSignal.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ForeignDatabaseLock.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "user_library/AllCachedItemsProviders.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::game_tracking {
namespace {

using fundamentals::GameReleaseKey;
using sql_fundamentals::DatabaseOperationResult;
using test_support::BackendRoutes;
using namespace Poco::Data::Keywords;

// The request paths further down spell the user as the literal 31, so they match only while this
// constant has that value.
constexpr std::uint64_t gameTimeUser = BackendRoutes::userId;

// A main database file of the test's own; an UPDATE of GameTimes is counted by a trigger, so a
// store that should write nothing can be seen to write nothing.
class GameTimeRecordsTest : public test_support::MainDatabaseTest {
protected:
    // TEMP tables and triggers belong to one SQLite connection, so the counter sees just the
    // updates made through this session and is gone once that connection closes.
    GameTimeRecordsTest()
    {
        sql_fundamentals::WriteStatement(session()) << "CREATE TEMP TABLE GameTimeUpdates (n INTEGER)",
            sql_fundamentals::now;
        // The trigger fires for each updated row, even when the new values equal the old ones,
        // which is how a needless rewrite shows. An insert does not fire it.
        sql_fundamentals::WriteStatement(session())
            << "CREATE TEMP TRIGGER CountGameTimeUpdates AFTER UPDATE ON GameTimes BEGIN INSERT INTO "
               "GameTimeUpdates VALUES (1); END",
            sql_fundamentals::now;
    }

    // The value starts at 0 and keeps that if the query yields no row, so a query passed here
    // should be an aggregate that gives one integer.
    int count(const std::string& sql)
    {
        int value = 0;
        sql_fundamentals::ReadStatement statement(session());
        statement >> sql, into(value), sql_fundamentals::now;
        return value;
    }
    int updates() { return count("SELECT COUNT(*) FROM GameTimeUpdates"); }
};

// The outcomes follow the stored minutes: nothing to 30 inserts, 30 to 30 writes nothing, 30 to 45
// updates once. User 0 is refused both on storing and on reading.
TEST_F(GameTimeRecordsTest, AStoreWritesOnlyWhatDiffersAndTheEmptyUserIsRefused)
{
    const GameReleaseKey key("steam_1");
    EXPECT_EQ(storeLocked(GameTime(7, key, 30)), DatabaseOperationResult::Inserted);
    EXPECT_EQ(storeLocked(GameTime(7, key, 30)), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(updates(), 0) << "an equal row is not rewritten";
    EXPECT_EQ(storeLocked(GameTime(7, key, 45)), DatabaseOperationResult::Updated);
    EXPECT_EQ(updates(), 1);

    // Built without a time, so the 45 checked below can come only from the row.
    GameTime read(7, key);
    EXPECT_EQ(read.retrieve(session()).first, DatabaseOperationResult::Retrieved);
    EXPECT_EQ(read.time(), 45U);
    GameTime missing(7, GameReleaseKey("steam_2"));
    const auto outcome = missing.retrieve(session());
    EXPECT_EQ(outcome.first, DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(outcome.second, "Could not find game time for user '7' and game 'steam_2'.");

    // Taken before the refused store, so the check after it shows that no row was added, whatever
    // number the table holds by then.
    const int rows = count("SELECT COUNT(*) FROM GameTimes");
    GameTime nobody(0, key, 5);
    EXPECT_EQ(storeLocked(nobody), DatabaseOperationResult::InvalidData);
    EXPECT_EQ(nobody.retrieve(session()).first, DatabaseOperationResult::InvalidData);
    EXPECT_EQ(count("SELECT COUNT(*) FROM GameTimes"), rows);
    // A refused store must not leave a reference row for user 0 behind either.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Users WHERE id = 0"), 0);
}

// User 7 starts with three rows and user 8 with two. The platform wipe takes ste_2 of user 7
// alone, the wipe without a platform takes that user's other two, and user 8 keeps both rows
// throughout.
TEST_F(GameTimeRecordsTest, WipesTakeTheUserOrTheUsersReleasesOfOnePlatform)
{
    for (const auto& [user, key] : std::vector<std::pair<std::uint64_t, std::string>>{
             {7, "steam_1"}, {7, "ste_2"}, {7, "generic_3"}, {8, "steam_1"}, {8, "ste_2"}}) {
        (void)storeLocked(GameTime(user, GameReleaseKey(key), 10));
    }
    const auto rowsOf = [this](std::uint64_t user) {
        return count("SELECT COUNT(*) FROM GameTimes WHERE userId = " + std::to_string(user));
    };
    // The pair steam and ste is chosen because a loose match would take both: in SQL an unescaped
    // LIKE 'ste_%' matches steam_1 too, as the underscore there stands for any one character.
    wipeGameTimes(session(), 7, fundamentals::SupportedPlatform("ste"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM GameTimes WHERE userId = 7 AND releaseKey = 'steam_1'"), 1)
        << "a platform's name is no prefix of another's";
    EXPECT_EQ(count("SELECT COUNT(*) FROM GameTimes WHERE userId = 7 AND releaseKey = 'ste_2'"), 0);
    EXPECT_EQ(rowsOf(8), 2);
    wipeGameTimes(session(), 7);
    EXPECT_EQ(rowsOf(7), 0);
    EXPECT_EQ(rowsOf(8), 2);
}

// Play-time rows stored by a caller inside its unit of work, as the upload of a game session stores
// the total it sent together with the removal of the pending session: the first row of a game
// (its release key's reference row with it), a total that changes, and a last played date.
TEST_F(GameTimeRecordsTest, RowsStoredInsideTheirCallersSavepointGoWithIt)
{
    // Each case and round stores a game of its own.
    const auto keyOf = [](int firstGame, int round) {
        // For example, keyOf(200, 1) gives generic_201. The cases start 100 apart, so their keys
        // stay distinct as long as a case runs fewer than 100 rounds.
        return GameReleaseKey("generic_" + std::to_string(firstGame + round));
    };
    // The game's row in the table and its release key's reference row.
    const auto firstRowsOf = [keyOf](int firstGame, const std::string& table, const std::string& keyColumn) {
        // The query adds two counts: 2 when both the game's row and its reference row are there, 0
        // when both are gone, and 1 if just one of them was undone. Everything is captured by
        // value because the returned lambda outlives this call.
        return [keyOf, firstGame, table, keyColumn](int round) {
            const std::string key = keyOf(firstGame, round).str();
            return "SELECT (SELECT COUNT(*) FROM " + table + " WHERE " + keyColumn + " = '" + key +
                   "') + (SELECT COUNT(*) FROM ReleaseKeys WHERE [key] = '" + key + "')";
        };
    };
    {
        SCOPED_TRACE("a game's first total");
        // The inherited check takes two functions of the round: one makes the entity to store, the
        // other gives the query that counts what was stored.
        expectDirectStoresGoWithTheirCaller(
            [keyOf](int round) { return std::make_unique<GameTime>(gameTimeUser, keyOf(100, round), 15); },
            firstRowsOf(100, "GameTimes", "releaseKey"));
    }
    {
        SCOPED_TRACE("a total that changes");
        // The row with 15 minutes is stored beforehand and is not part of what should be undone.
        // The query therefore asks for 25 minutes, so that the old row is not mistaken for the new
        // total.
        expectDirectStoresGoWithTheirCaller(
            [this, keyOf](int round) {
                (void)storeLocked(GameTime(gameTimeUser, keyOf(200, round), 15));
                reopenDatabase();
                return std::make_unique<GameTime>(gameTimeUser, keyOf(200, round), 25);
            },
            [keyOf](int round) {
                return "SELECT COUNT(*) FROM GameTimes WHERE minutesInGame = 25 AND releaseKey = '" +
                       keyOf(200, round).str() + "'";
            });
    }
    {
        SCOPED_TRACE("a game's first last played date");
        const LastPlayedDateEntity::Date date(std::chrono::seconds(1700000000));
        expectDirectStoresGoWithTheirCaller(
            [keyOf, date](int round) {
                return std::make_unique<LastPlayedDateEntity>(gameTimeUser, keyOf(300, round), date);
            },
            firstRowsOf(300, "LastPlayedDates", "gameReleaseKey"));
    }
}

TEST(LastPlayedDateEntityTest, TheCheckedRecordNamesSomebodyAndAGame)
{
    // Each pair fails for one reason: user 0 with a good key, a good user with the platform
    // unknown, and a key with nothing after its underscore.
    const std::vector<std::pair<std::uint64_t, std::string>> refused{{0, "steam_1"}, {7, "unknown_1"}, {7, "steam_"}};
    for (const auto& [user, key] : refused) {
        EXPECT_THROW((void)LastPlayedDateEntity::checked(user, GameReleaseKey(key)), error_handling::TracedError)
            << user << " " << key;
    }
    EXPECT_EQ(LastPlayedDateEntity::checked(7, GameReleaseKey("steam_1")).userId(), 7U);
}

TEST(ShortGameSessionTest, OnlyAGameOrLauncherEndingWithinItsFirstMinuteIsReported)
{
    using offline_products::LaunchCategory;
    struct Row {
        std::chrono::seconds played;
        LaunchCategory category;
        bool reported;
    };
    // The first three rows vary the time around the limit for categories that can be reported. The
    // others use 0 seconds, so that only their category can be the reason they are not reported.
    const std::vector<Row> rows{
        {std::chrono::seconds(59), LaunchCategory::Game, true},
        {std::chrono::seconds(59), LaunchCategory::Launcher, true},
        {std::chrono::seconds(60), LaunchCategory::Game, false},
        {std::chrono::seconds(0), LaunchCategory::Tool, false},
        {std::chrono::seconds(0), LaunchCategory::Document, false},
        {std::chrono::seconds(0), LaunchCategory::LinkedExecutable, false},
        {std::chrono::seconds(0), LaunchCategory::Other, false},
        {std::chrono::seconds(0), LaunchCategory::Undefined, false},
    };
    for (const Row& row : rows) {
        GameTimeEventData data;
        // The session's play time is cut to whole minutes.
        data.duration = std::chrono::duration_cast<std::chrono::minutes>(row.played);
        data.launchCategory = row.category;
        EXPECT_EQ(shouldSendShortGameSessionReport(data), row.reported)
            << row.played.count() << " s of category " << static_cast<int>(row.category);
    }
}

// The gameplay backend is the stand-in; the executor's consumers run on the test thread, as do the
// actions the registry delivers.
class GameTimeDataManagerTest : public test_support::MainDatabaseTest {
protected:
    GameTimeDataManagerTest()
    {
        test_support::backendStandIn().clearRequests();
        backend_apis::CachedItemsProviders::Instance().removeAll();
        // The producers open connections of their own: the test's writes must be committed first.
        m_database->release();
        user_library::initializeAllCachedItemsProviders(
            m_client.sender(), [] { return gameTimeUser; }, fundamentals::nullOpt);
        // Play time is posted to a sessions path and a touch to a touches path. steam_3 gets no
        // sessions answer here; the test of a refused upload scripts its own.
        for (const std::string path :
             {"/external_releases/steam_2/users/31/sessions", "/external_releases/generic_4/users/31/sessions",
              "/external_releases/steam_1/users/31/sessions"}) {
            test_support::backendStandIn().on(path, [](const test_support::RecordedRequest&) {
                return test_support::ScriptedResponse::json(201, "{}");
            });
        }
        for (const std::string path : {"/releases/steam_2/users/31/touches", "/releases/steam_3/users/31/touches"}) {
            test_support::backendStandIn().on(path, [](const test_support::RecordedRequest&) {
                return test_support::ScriptedResponse::json(201, "{}");
            });
        }
    }
    // The manager goes first because it was built on the executor and on the fixture's clock and
    // offline flag. The connection given up in the constructor is taken back before the base class
    // is torn down. The stop test has already done the first two steps, so for it they run a
    // second time here.
    ~GameTimeDataManagerTest() override
    {
        m_manager.reset();
        m_executor.shutdown();
        backend_apis::CachedItemsProviders::Instance().removeAll();
        m_database->reacquire();
    }

    // Expects the connection to be released on entry and leaves it released, so that the manager's
    // own connections can see the rows. Code that needs session() afterwards must reacquire the
    // database itself.
    void storeCommitted(const std::function<void()>& write)
    {
        m_database->reacquire();
        write();
        m_database->release();
    }

    // Service steps until the condition holds, a minute at most.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        // Real time, not the fixture's manual clock, so a test whose manual clock stands still
        // ends too.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            // Delivery comes before the consumers, so work that a handler queues can run in the
            // same step.
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            m_executor.runConsumers(std::chrono::milliseconds(20));
        }
        // Asked again after the loop, so a condition met by the very last step still counts. A
        // condition is therefore evaluated more than once and must not use up what it looks at.
        return condition();
    }
    // Looks through the whole log of the test, so a line logged before the call satisfies it at
    // once. To wait for a line that repeats, a test must remember where the log stood, as the
    // import table below does.
    bool pumpUntilLogged(const std::string& line)
    {
        return pumpUntil([this, &line] { return m_log.contains(line); });
    }
    std::size_t requestsTo(const std::string& path) const
    {
        return test_support::backendStandIn().requestsTo(path).size();
    }

    void publish(std::unique_ptr<communication::Action> action) { m_publisher.publishAction(std::move(action)); }

    service_library::LogCapture m_log{8};
    BackendRoutes m_routes{test_support::backendStandIn()};
    test_support::StandInClient m_client{gameTimeUser};
    scheduling::OperationExecutor m_executor{"game times", 4};
    // Moves only when a test advances it, so a timeout measured on it can run out without real
    // waiting.
    test_support::ManualSteadyClock m_clock;
    std::atomic<bool> m_offline{false};
    // Declared after the client, executor, clock and offline flag because members are built in
    // order of declaration and the manager is handed all four.
    std::unique_ptr<game_time::GameTimeDataManager> m_manager = std::make_unique<game_time::GameTimeDataManager>(
        m_client.sender(), m_executor, [this] { return m_offline.load(); }, &m_clock);
    communication::ActionPublisher m_publisher;
};

TEST_F(GameTimeDataManagerTest, FetchingAssumesNothingPlayedOfListedReleasesTheBackendDoesNotKnow)
{
    // A time other than 0 is cached so that its replacement by the assumed 0 can be seen.
    storeCommitted([this] { (void)storeLocked(GameTime(gameTimeUser, GameReleaseKey("steam_9"), 77)); });
    analytics::SampleRecorder samples;
    fundamentals::AbortSignal abort;
    backend_apis::GameTimeTrackingApi api(abort, m_client.sender());
    m_database->reacquire();
    const auto times = game_time::fetchAndCacheGameTimes(api, session(), {GameReleaseKey("steam_9")},
                                                         backend_apis::CachedItemsPolicy::ForceRefresh);
    ASSERT_EQ(times.count(GameReleaseKey("steam_9")), 1U);
    EXPECT_EQ(*times.at(GameReleaseKey("steam_9")).totalTime, std::chrono::minutes(0));
    EXPECT_EQ(times.size(), 4U) << "the backend's three releases and the assumed one";
    GameTime assumed(gameTimeUser, GameReleaseKey("steam_9"));
    (void)assumed.retrieve(session());
    EXPECT_EQ(assumed.time(), 0U) << "the assumed time replaces the cached one";
    EXPECT_FALSE(GameTime(gameTimeUser, GameReleaseKey("steam_6")).exists(session()))
        << "the backend's totals are not cached here";
    // The 4 in this line already includes the assumed release: three from the backend and one
    // assumed, not four and one.
    EXPECT_TRUE(m_log.contains("Successfully retrieved game times for 4 games from gameplay backend. Additionally "
                               "assumed that game time is 0min for 1 games which gameplay is unaware of."));
    EXPECT_EQ(samples.samples("refreshGameTimeCacheTime").size(), 1U);
    m_database->release();
}

// With 30 minutes cached and 15 given, the posted total is 30 + 15 = 45. The log line names the 15
// that was passed in, and the cached row still reads 30 afterwards.
TEST_F(GameTimeDataManagerTest, AGenericGamesTotalAddsTheCachedTimeAndLeavesTheCache)
{
    const GameReleaseKey key("generic_4");
    storeCommitted([&] { (void)storeLocked(GameTime(gameTimeUser, key, 30)); });
    fundamentals::AbortSignal abort;
    backend_apis::GameTimeTrackingApi api(abort, m_client.sender());
    m_database->reacquire();
    game_time::setGameTime(api, session(), key, std::chrono::minutes(15), fundamentals::nullOpt);
    const auto posted = test_support::backendStandIn().requestsTo("/external_releases/generic_4/users/31/sessions");
    ASSERT_EQ(posted.size(), 1U);
    const auto body = Poco::JSON::Parser().parse(posted[0].body).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(body->getValue<int>("minutes_played"), 45);
    EXPECT_TRUE(m_log.contains("Storing game time of 15 minutes for game 'generic_4'."));
    GameTime cached(gameTimeUser, key);
    (void)cached.retrieve(session());
    EXPECT_EQ(cached.time(), 30U);
    m_database->release();
}

TEST_F(GameTimeDataManagerTest, AnImportUploadsOnlyWhatTheCacheDoesNotAlreadyHold)
{
    const GameReleaseKey key("steam_2");
    const std::string sessions = "/external_releases/steam_2/users/31/sessions";
    const std::string touches = "/releases/steam_2/users/31/touches";
    struct Row {
        std::uint32_t cached;
        std::uint64_t lastPlayed;
        std::size_t uploads;
        std::size_t touchesSent;
    };
    // 120 minutes played, as the other store reports.
    const std::vector<Row> rows{{120, 1700000000, 0, 1}, {119, 1700000000, 1, 0}, {120, 0, 0, 0}};
    for (const Row& row : rows) {
        test_support::backendStandIn().clearRequests();
        storeCommitted([&] { (void)storeLocked(GameTime(gameTimeUser, key, row.cached)); });
        // The handler logs the same finishing line for every row, so the search starts at the
        // records added after this point; otherwise the first row's line would end the later waits
        // too early.
        const std::size_t finished = m_log.records().size();
        publish(std::make_unique<GameTimesUpdatedAction>(
            external_platforms_fundamentals::ImportedGameTimes{{key, {120, row.lastPlayed}}}));
        ASSERT_TRUE(pumpUntil([&] {
            const auto records = m_log.records();
            for (std::size_t i = finished; i < records.size(); ++i) {
                if (records[i].text.find("GameTimesUpdatedAction handler finished successfully for 1 games.") !=
                    std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
        // The finishing line tells that the walk is over, not that its uploads are. Requests are
        // counted only once the executor is empty.
        ASSERT_TRUE(pumpUntil([&] { return m_executor.size() == 0; }));
        EXPECT_EQ(requestsTo(sessions), row.uploads) << row.cached << " cached";
        EXPECT_EQ(requestsTo(touches), row.touchesSent) << row.cached << " cached, last played " << row.lastPlayed;
    }
}

// An imported time the backend took is asked for again, so that the pages show it in this run; one
// the backend refused is not.
TEST_F(GameTimeDataManagerTest, AnUploadedImportAsksForTheReleasesPlayTimeAgainAndARefusedOneDoesNot)
{
    // Registered before the import is published, so that no event is missed.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> changes{
        communication::MessageQueueId::GameDataChanged};
    // The 500 makes the upload of steam_3 the refused one, while steam_2 keeps the fixture's 201.
    test_support::backendStandIn().on(
        "/external_releases/steam_3/users/31/sessions",
        [](const test_support::RecordedRequest&) { return test_support::ScriptedResponse::json(500, "{}"); });
    publish(std::make_unique<GameTimesUpdatedAction>(external_platforms_fundamentals::ImportedGameTimes{
        {GameReleaseKey("steam_2"), {45, 0}}, {GameReleaseKey("steam_3"), {30, 0}}}));
    ASSERT_TRUE(pumpUntilLogged("Successfully uploaded external platform game time data for steam_2."));
    ASSERT_TRUE(pumpUntilLogged("Failed to upload external platform game time data (30) for steam_3"));
    ASSERT_TRUE(pumpUntil([&] { return m_executor.size() == 0; }));
    std::vector<std::string> asked;
    // Drains the queue into one flat list of key and reason. An event given for any other reason
    // shows up as "other" and makes the comparison below fail.
    while (const auto event = changes.queue()->tryPop()) {
        for (const auto& key : event->gameReleaseKeys) {
            for (const auto reason : event->reasons) {
                asked.push_back(key.str() + (reason == client_base::GameDataChangedReason::GameTimeTracking
                                                 ? " play time"
                                                 : " other"));
            }
        }
    }
    // The exact list checks three things at once: steam_2 is asked for once, for its play time
    // alone, and steam_3 not at all.
    EXPECT_EQ(asked, std::vector<std::string>{"steam_2 play time"});
}

TEST_F(GameTimeDataManagerTest, ALaunchedGameOfAnotherStoreIsTouchedOnceOnline)
{
    publish(std::make_unique<communication::GameLaunchedAction>(GameReleaseKey("qov_3")));
    // The skip is settled in the handler itself, so nothing may be left in the executor at this
    // point.
    ASSERT_TRUE(pumpUntilLogged("QOV release 'qov_3' does not need GamePlay 'touching'. Skipping"));
    EXPECT_EQ(m_executor.size(), 0U);

    m_offline = true;
    publish(std::make_unique<communication::GameLaunchedAction>(GameReleaseKey("steam_3")));
    // Delivers the action while the client counts as offline. The touch is finished by the pump
    // further down, after the flag has changed.
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    EXPECT_EQ(requestsTo("/releases/steam_3/users/31/touches"), 0U);
    m_offline = false;
    ASSERT_TRUE(pumpUntilLogged("Successfully touched external game steam_3."));
    EXPECT_EQ(requestsTo("/releases/steam_3/users/31/touches"), 1U);
}

TEST_F(GameTimeDataManagerTest, ATouchGivesUpAfterAWholeMinuteOffline)
{
    // Each look at the online state takes half a minute on the manual clock.
    m_manager = std::make_unique<game_time::GameTimeDataManager>(
        m_client.sender(), m_executor,
        [this] {
            // Two looks add up to the 60 seconds after which the touch gives up. The state
            // returned is always offline, so the wait can end only by its timeout.
            m_clock.advance(std::chrono::seconds(30));
            return true;
        },
        &m_clock);
    publish(std::make_unique<communication::GameLaunchedAction>(GameReleaseKey("steam_3")));
    ASSERT_TRUE(pumpUntilLogged("Failed to touch external game steam_3, error: The waiting timeout was triggered"));
    EXPECT_EQ(requestsTo("/releases/steam_3/users/31/touches"), 0U);
}

// An upload the client's stop refuses is no failure of the backend's: an Info line says what is
// left undone, and no Error line is made. A game that ends as the client stops uploads so.
TEST_F(GameTimeDataManagerTest, AnUploadTheStopRefusesIsNotDoneWithoutAnError)
{
    // Done before any action is published, so all three rows meet a sender that already refuses
    // requests.
    m_client.sender().abortAllRequests();
    // The action is held as a function that makes it: rows are copied out of the initializer list,
    // and a unique_ptr cannot be copied.
    struct Row {
        std::function<std::unique_ptr<communication::Action>()> action;
        std::string notDone;
    };
    // The three ways to a request: played minutes lead to an upload, 0 minutes with a date lead to
    // a touch, and a launch leads to a touch of its own. The expected texts stop at the bracket,
    // so the reason that follows is not pinned.
    const std::vector<Row> rows{
        {[] {
             return std::make_unique<GameTimesUpdatedAction>(
                 external_platforms_fundamentals::ImportedGameTimes{{GameReleaseKey("steam_2"), {45, 0}}});
         },
         "The game time of steam_2 is not uploaded: the client stops ("},
        {[] {
             return std::make_unique<GameTimesUpdatedAction>(
                 external_platforms_fundamentals::ImportedGameTimes{{GameReleaseKey("steam_3"), {0, 1700000000}}});
         },
         "The game touch of steam_3 is not uploaded: the client stops ("},
        {[] { return std::make_unique<communication::GameLaunchedAction>(GameReleaseKey("steam_3")); },
         "The launched game steam_3 is not touched: the client stops ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notDone);
        publish(row.action());
        ASSERT_TRUE(pumpUntilLogged(row.notDone));
    }
    // Checked once after the loop, over the log of all three rows.
    EXPECT_EQ(test_support::linesAt(m_log, service_library::Logger::PriorityError), std::vector<std::string>{});
}

TEST_F(GameTimeDataManagerTest, AnInvalidEntryEndsTheWalkAndStartedUploadsGoOn)
{
    // The keys are in alphabetical order as well as in list order, with the invalid one in the
    // middle: one entry is handled before the error and one would come after it.
    publish(std::make_unique<GameTimesUpdatedAction>(external_platforms_fundamentals::ImportedGameTimes{
        {GameReleaseKey("steam_1"), {5, fundamentals::nullOpt}},
        {GameReleaseKey("unknown_5"), {fundamentals::nullOpt, 1700000000}},
        {GameReleaseKey("zzz_6"), {9, fundamentals::nullOpt}}}));
    ASSERT_TRUE(pumpUntilLogged("GameTimesUpdatedAction handler reported error: "));
    ASSERT_TRUE(pumpUntilLogged("Successfully uploaded external platform game time data for steam_1."));
    EXPECT_EQ(requestsTo("/external_releases/steam_1/users/31/sessions"), 1U);
    EXPECT_EQ(requestsTo("/external_releases/zzz_6/users/31/sessions"), 0U) << "entries after the error are left";
}

// The client stops while the walk over an import waits for the main database, which another
// program holds: the stop bounds every wait for a database, as the client's stop does, so the walk
// gives up within that bound and returns, and the executor's stop ends within its own without
// leaving the walk running on what the stop destroys. Nothing is uploaded: the import is the
// other store's to report again at the next start, where the walk finds it due once more.
TEST_F(GameTimeDataManagerTest, AStopWhileTheWalkWaitsForAHeldDatabaseEndsWithoutItAndUploadsNothing)
{
    // Has to equal the session name used by the check of the cached time, since the busy line
    // waited for below contains it.
    const std::string walkSession = "shouldSendGameTimeUpdate: check if time is up-to-date";
    // A rollback journal, where the other program's exclusive lock keeps readers out too.
    m_database.reset();
    {
        Poco::Data::Session plain("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
        std::string mode;
        plain << "PRAGMA journal_mode = DELETE", into(mode), sql_fundamentals::now;
        ASSERT_EQ(mode, "delete");
    }
    m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
    m_database->release();
    // Taken after the fixture's database has been opened and released again, because an exclusive
    // lock would keep that connection out as well.
    test_support::ForeignDatabaseLock held(product_storage::tolvan_db::tolvanDatabasePathFileName(),
                                           test_support::ForeignDatabaseLock::Kind::Exclusive);
    ASSERT_TRUE(held.holds());
    publish(std::make_unique<GameTimesUpdatedAction>(
        external_platforms_fundamentals::ImportedGameTimes{{GameReleaseKey("steam_2"), {45, 1700000000}}}));
    // Shows that the walk has met the lock, so the stop below falls into its wait and not before
    // it.
    ASSERT_TRUE(pumpUntilLogged("The session '" + walkSession + "' encountered a busy connection."));
    // Must come before the two stops that follow, so that the walk's wait is already bounded when
    // they begin.
    sql_fundamentals::boundDatabaseWaitsForTheStop(sql_fundamentals::stopDatabaseWaitBound);
    m_manager.reset();
    m_executor.shutdown();
    // A later test of the program waits for its databases as usual.
    sql_fundamentals::liftDatabaseWaitBound();
    EXPECT_FALSE(m_log.contains("has not returned")) << "the walk outlasted the stop's bound";
    // The fixture's destructor takes the database connection back, so the lock must be gone by
    // then.
    held.release();
    EXPECT_EQ(requestsTo("/external_releases/steam_2/users/31/sessions"), 0U);
    EXPECT_EQ(requestsTo("/releases/steam_2/users/31/touches"), 0U);
}

}  // namespace
}  // namespace tolvan::game_tracking
