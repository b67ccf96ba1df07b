#include "backend_apis/AchievementsTrackingApi.h"
#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/AllCachedItemsProviders.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/SimpleGamePieces.h"
#include "user_library/pullers/GamePlayPiecesPuller.h"
#include "user_library/pullers/GameTouchesPuller.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"
#include "user_library/tests/StandInPullerEnvironment.h"
#include "user_library/tests/UserDataDatabaseTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using data_pieces::DataPieceQuerySource;
using local_sources_test::RecordingLocalSourceListener;
using test_support::BackendRoutes;

class GamePlayPullersTest : public testing_support::UserDataDatabaseTest {
protected:
    GamePlayPullersTest()
    {
        test_support::backendStandIn().clearRequests();
        backend_apis::CachedItemsProviders::Instance().removeAll();
        initializeAllCachedItemsProviders(
            m_services.client.sender(), [] { return BackendRoutes::userId; }, fundamentals::nullOpt);
    }
    // The providers were set up with a sender owned by m_services. A destructor's body runs before
    // the members are destroyed, so the registry is emptied while that sender still exists.
    ~GamePlayPullersTest() override { backend_apis::CachedItemsProviders::Instance().removeAll(); }

    // The source decides whether memory may answer: the tests below expect a query to be served
    // from it and a refresh not. The number of keys matters as well, since one key alone takes
    // another route for play times than two.
    GamePiecesCollection request(const std::set<std::string>& keys, const std::set<std::string>& types,
                                 DataPieceQuerySource source = DataPieceQuerySource::FrontendQuery)
    {
        GamesPiecesPullRequest pull;
        for (const auto& key : keys) {
            pull.gameReleaseKeys.insert(fundamentals::GameReleaseKey(key));
        }
        pull.pieceIds = types;
        pull.querySource = source;
        return m_factory.createEmpty(pull);
    }
    void pullGamePlay(GamePiecesCollection collection, RecordingLocalSourceListener& listener)
    {
        GamePlayPiecesPuller(m_abort, m_services.environment, session()).getDataFor(collection, listener);
    }
    void pullTouches(GamePiecesCollection collection, RecordingLocalSourceListener& listener)
    {
        GameTouchesPuller(m_abort, m_services.environment).getDataFor(collection, listener);
    }

    test_support::StandInETagStorage m_etags;
    environment_test::StandInPullerEnvironment m_services;
    BackendRoutes m_routes{test_support::backendStandIn()};
    fundamentals::AbortSignal m_abort;
    RecordingLocalSourceListener m_listener;
    GamePieceFactory m_factory;
};

TEST_F(GamePlayPullersTest, PlayTimesOfSeveralReleasesComeFromTheWholeLibrary)
{
    pullGamePlay(request({"steam_4", "steam_9"}, {"myPlayTime"}), m_listener);

    // The two hits are the two pages of one answer, not one request for each of the two keys.
    EXPECT_EQ(m_routes.hits("gameTimes"), 2U) << "one answer over two pages";
    EXPECT_EQ(m_routes.hits("totalGameTime"), 0U);
    EXPECT_EQ(m_listener.valueText("myPlayTime", "steam_4"), R"({"myPlayTime":30})");
    // Never played: present, zero.
    EXPECT_TRUE(m_listener.wasFilled("myPlayTime", "steam_9"));
    EXPECT_EQ(m_listener.valueText("myPlayTime", "steam_9"), R"({"myPlayTime":0})");
    // Named by the answer though not asked for: synthesized, filled and reported.
    EXPECT_TRUE(m_listener.wasFilled("myPlayTime", "steam_6"));
    EXPECT_EQ(m_listener.valueText("myPlayTime", "steam_6"), R"({"myPlayTime":120})");
    EXPECT_TRUE(m_listener.piece("myPlayTime", "steam_6").isSynthesized());
    EXPECT_EQ(m_listener.received.size(), 4U);
}

TEST_F(GamePlayPullersTest, TheOneReleasesPlayTimeIsAskedAlone)
{
    service_library::LogCapture log(7);
    pullGamePlay(request({"steam_4"}, {"myPlayTime"}), m_listener);
    EXPECT_EQ(m_routes.hits("totalGameTime"), 1U);
    EXPECT_EQ(m_routes.hits("gameTimes"), 0U);
    EXPECT_TRUE(log.contains("Pulling Single GameTime, because collection has 1 element."));
    // The whole library's answer gives 30 for this release, so 42 shows which route the value came
    // from.
    EXPECT_EQ(m_listener.valueText("myPlayTime", "steam_4"), R"({"myPlayTime":42})");

    // A refused request is logged and leaves the piece unfilled; the pull itself does not throw.
    m_routes.answer("totalGameTime", 403, "{}");
    RecordingLocalSourceListener failed;
    pullGamePlay(request({"steam_4"}, {"myPlayTime"}), failed);
    EXPECT_FALSE(failed.wasFilled("myPlayTime", "steam_4"));
    EXPECT_TRUE(log.contains("Failed to fetch game time for game 'steam_4': "));
}

// The whole library's answers that a query reads from memory, once the user's play time, last play
// or unlocked achievements went up: the copy from before the upload is not what the next query reads, whether the
// backend took the upload or refused it (a refused one may still have been stored), nor the copy
// from before one release's own, younger answer. Otherwise a
// query made after a refresh of the same piece, whose answer is the younger, hands out the value
// from before the upload, and the refresh's value is replaced by the older one.
TEST_F(GamePlayPullersTest, AQueryAfterAnUploadReadsTheWholeLibrarysAnswerAnew)
{
    backend_apis::GameTimeTrackingApi api(m_abort, m_services.environment.sender());
    backend_apis::AchievementsTrackingApi achievements(m_abort, m_services.environment.sender());
    const backend_apis::GameTimePoint end{std::chrono::seconds(1700000000)};
    // Each row names the route that the query reads, the action that makes its held answer stale
    // and the status that action meets. The answer field is a JSON fragment, spliced into the
    // entry of steam_4 below, and shown is the value the next query must give.
    struct Row {
        const char* name;
        const char* piece;
        const char* answerRoute;
        const char* uploadRoute;
        int uploadStatus;
        std::function<void()> upload;
        const char* answer;
        const char* shown;
    };
    // Two rows differ from a plain upload for steam_4. The session's time goes up for qov_12 while
    // the query reads steam_4, so the held answer is dropped as a whole and not by release. The
    // refresh uploads nothing: its work is a pull of one release, and its upload route is the one
    // that answers this pull.
    const std::vector<Row> rows = {
        {"an imported play time", "myPlayTime", "gameTimes", "storeGameTime", 201,
         [&] { api.setTotalPlayTime(fundamentals::GameReleaseKey("steam_4"), std::chrono::minutes(40), end); },
         R"("game_time": {"time_sum": 40})", R"({"myPlayTime":40})"},
        {"a refused play time", "myPlayTime", "gameTimes", "storeGameTime", 500,
         [&] { api.setTotalPlayTime(fundamentals::GameReleaseKey("steam_4"), std::chrono::minutes(41), end); },
         R"("game_time": {"time_sum": 41})", R"({"myPlayTime":41})"},
        {"a session's play time", "myPlayTime", "gameTimes", "storeSession", 201,
         [&] { api.increaseTotalPlayTime(fundamentals::GameReleaseKey("qov_12"), std::chrono::minutes(1), end); },
         R"("game_time": {"time_sum": 42})", R"({"myPlayTime":42})"},
        {"one release's refreshed play time", "myPlayTime", "gameTimes", "totalGameTime", 200,
         [&] {
             RecordingLocalSourceListener refreshed;
             pullGamePlay(request({"steam_4"}, {"myPlayTime"}, DataPieceQuerySource::InternalRefresh), refreshed);
             EXPECT_EQ(refreshed.valueText("myPlayTime", "steam_4"), R"({"myPlayTime":43})");
         },
         R"("game_time": {"time_sum": 43})", R"({"myPlayTime":43})"},
        {"an unlocked achievement", "myAchievementsCount", "achievementCounts", "storeAchievements", 201,
         [&] { achievements.storeAchievements(fundamentals::GameReleaseKey("steam_4"), {}); },
         R"("achievements_stats": {"unlocked": 7, "all": 10})", R"({"all":10,"unlocked":7})"},
        {"a last play", "myLastPlayedDate", "touches", "touchRelease", 201,
         [&] { api.touchRelease(fundamentals::GameReleaseKey("steam_4"), end); }, R"("date_touched": 1700000050)",
         R"({"myLastPlayedDate":1700000050})"},
    };
    // Two keys keep the play times on the whole-library route, the one whose answer is held; with
    // steam_4 alone the query would go to totalGameTime and the hits on gameTimes would not
    // change.
    const auto query = [this](const char* piece) {
        RecordingLocalSourceListener listener;
        GamePiecesCollection pieces = request({"steam_4", "steam_9"}, {piece}, DataPieceQuerySource::InternalQuery);
        if (std::string(piece) != "myLastPlayedDate") {
            pullGamePlay(std::move(pieces), listener);
        } else {
            pullTouches(std::move(pieces), listener);
        }
        return listener.valueText(piece, "steam_4");
    };
    for (const Row& row : rows) {
        // The query before the upload fills the memory; without an upload the next one reads it.
        const std::string before = query(row.piece);
        // Read after the first query, because rows share routes and an earlier row may have left
        // its answer in memory. Only the difference from here on counts.
        const std::size_t fetched = m_routes.hits(row.answerRoute);
        EXPECT_EQ(query(row.piece), before) << row.name;
        EXPECT_EQ(m_routes.hits(row.answerRoute), fetched) << row.name << ": answered from memory";

        // For the first row this gives {"items": [{"release_per_platform_id": "steam_4",
        // "game_time": {"time_sum": 40}}]}. It is a single page, so one new fetch adds one hit,
        // where the default play times take two.
        m_routes.answer(row.answerRoute, 200,
                        std::string(R"({"items": [{"release_per_platform_id": "steam_4", )") + row.answer + "}]}");
        // Status 200 belongs to the refresh row alone, and its body must hold the time the pull
        // reads. The uploads are answered with an empty object.
        m_routes.answer(row.uploadRoute, row.uploadStatus, row.uploadStatus == 200 ? R"({"time_sum": 43})" : "{}");
        // The 500 row must throw and still drop the held answer: the query after it expects 41,
        // not what was in memory before.
        if (row.uploadStatus < 300) {
            EXPECT_NO_THROW(row.upload()) << row.name;
        } else {
            EXPECT_THROW(row.upload(), error_handling::TracedError) << row.name;
        }
        EXPECT_EQ(query(row.piece), row.shown) << row.name;
        EXPECT_EQ(m_routes.hits(row.answerRoute), fetched + 1) << row.name << ": the answer asked anew, once";
        m_routes.restore();
    }
}

TEST_F(GamePlayPullersTest, OfflineTheHeldTouchesStillFillLastPlayedDates)
{
    // Online once, so that the provider holds the touches.
    RecordingLocalSourceListener online;
    pullTouches(request({"steam_4"}, {"myLastPlayedDate"}), online);
    // One key still costs two hits: the touches are read for the whole library, which is why
    // steam_6 turns up as well.
    EXPECT_EQ(m_routes.hits("touches"), 2U);
    EXPECT_EQ(online.valueText("myLastPlayedDate", "steam_4"), R"({"myLastPlayedDate":1700000001})");
    EXPECT_TRUE(online.piece("myLastPlayedDate", "steam_6").isSynthesized());

    m_services.onlineState.offline = true;
    service_library::LogCapture log(6);
    pullTouches(request({"steam_4", "steam_9"}, {"myLastPlayedDate"}), m_listener);
    pullGamePlay(request({"steam_4", "steam_9"}, {"myPlayTime"}), m_listener);
    EXPECT_EQ(m_routes.hits("touches"), 2U) << "answered from memory";
    EXPECT_TRUE(m_listener.wasFilled("myLastPlayedDate", "steam_4"));
    // Never touched: present, without a date.
    EXPECT_TRUE(m_listener.wasFilled("myLastPlayedDate", "steam_9"));
    EXPECT_FALSE(m_listener.wasFilled("myPlayTime", "steam_4"));
    EXPECT_FALSE(m_listener.wasFilled("myPlayTime", "steam_9"));
    EXPECT_TRUE(log.contains("Client is offline. GamePlayPiecesPuller won't try to download data"));
    EXPECT_EQ(m_routes.hits("gameTimes"), 0U);

    // A refresh is not answered from memory, and not asked offline.
    RecordingLocalSourceListener refresh;
    pullTouches(request({"steam_4"}, {"myLastPlayedDate"}, DataPieceQuerySource::FrontendRefresh), refresh);
    EXPECT_FALSE(refresh.wasFilled("myLastPlayedDate", "steam_4"));
    EXPECT_TRUE(log.contains("Client is offline. GameTouchesPuller won't try to download data."));
}

TEST_F(GamePlayPullersTest, FriendsActivityNeedsTheReleasesGame)
{
    pullGamePlay(request({"steam_4", "steam_9"}, {"myFriendsActivity"}), m_listener);
    EXPECT_EQ(m_listener.valueText("myFriendsActivity", "steam_4"), BackendRoutes::defaultBody("friendsActivity"));
    // The games database knows no game of steam_9: nothing is asked for it.
    EXPECT_FALSE(m_listener.wasFilled("myFriendsActivity", "steam_9"));
    EXPECT_EQ(m_routes.hits("friendsActivity"), 1U);
}

TEST_F(GamePlayPullersTest, AchievementCountsComeFromTheWholeLibraryAndGenericReleasesGetEmptyValues)
{
    // The three releases show three outcomes: counts from the answer, a filled piece whose fields
    // are null, and a piece left without a value.
    pullGamePlay(request({"steam_4", "steam_9", "generic_8"}, {"myAchievementsCount"}), m_listener);
    EXPECT_EQ(m_listener.valueText("myAchievementsCount", "steam_4"), R"({"all":10,"unlocked":1})");
    EXPECT_EQ(m_listener.valueText("myAchievementsCount", "generic_8"), R"({"all":null,"unlocked":null})");
    EXPECT_TRUE(m_listener.wasFilled("myAchievementsCount", "generic_8"));
    // Without an entry: no value, but the user.
    EXPECT_FALSE(m_listener.wasFilled("myAchievementsCount", "steam_9"));
    EXPECT_EQ(m_listener.piece("myAchievementsCount", "steam_9").value(), nullptr);
    // The cast to a reference throws std::bad_cast if the piece is of another type, so this also
    // checks that an unfilled piece is a UserGamePiece.
    EXPECT_EQ(dynamic_cast<UserGamePiece&>(m_listener.piece("myAchievementsCount", "steam_9")).userId(),
              BackendRoutes::userId);
}

TEST_F(GamePlayPullersTest, AMissingCountsProviderLeavesEachPieceUnfilled)
{
    // Undoes the registration made by the fixture's constructor, so the puller finds no provider
    // for the counts.
    backend_apis::CachedItemsProviders::Instance().removeAll();
    service_library::LogCapture log(6);
    pullGamePlay(request({"steam_4", "steam_5"}, {"myAchievementsCount"}), m_listener);
    EXPECT_FALSE(m_listener.wasFilled("myAchievementsCount", "steam_4"));
    EXPECT_FALSE(m_listener.wasFilled("myAchievementsCount", "steam_5"));
    // The failure is reported for each piece by itself: steam_4's does not stop the pull before
    // steam_5, and nothing is thrown to the caller.
    EXPECT_TRUE(log.contains("Failure pulling 'myAchievementsCount' key 'steam_4'. "));
    EXPECT_TRUE(log.contains("Failure pulling 'myAchievementsCount' key 'steam_5'. "));
}

}  // namespace
}  // namespace tolvan::user_library::internals
