#include "backend_apis/CachedItemsProviders.h"
#include "data_pieces/DataPieceQuerySource.h"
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
#include <set>
#include <string>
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
    ~GamePlayPullersTest() override { backend_apis::CachedItemsProviders::Instance().removeAll(); }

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
    EXPECT_EQ(m_listener.valueText("myPlayTime", "steam_4"), R"({"myPlayTime":42})");

    m_routes.answer("totalGameTime", 403, "{}");
    RecordingLocalSourceListener failed;
    pullGamePlay(request({"steam_4"}, {"myPlayTime"}), failed);
    EXPECT_FALSE(failed.wasFilled("myPlayTime", "steam_4"));
    EXPECT_TRUE(log.contains("Failed to fetch game time for game 'steam_4': "));
}

TEST_F(GamePlayPullersTest, OfflineTheHeldTouchesStillFillLastPlayedDates)
{
    // Online once, so that the provider holds the touches.
    RecordingLocalSourceListener online;
    pullTouches(request({"steam_4"}, {"myLastPlayedDate"}), online);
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
    pullGamePlay(request({"steam_4", "steam_9", "generic_8"}, {"myAchievementsCount"}), m_listener);
    EXPECT_EQ(m_listener.valueText("myAchievementsCount", "steam_4"), R"({"all":10,"unlocked":1})");
    EXPECT_EQ(m_listener.valueText("myAchievementsCount", "generic_8"), R"({"all":null,"unlocked":null})");
    EXPECT_TRUE(m_listener.wasFilled("myAchievementsCount", "generic_8"));
    // Without an entry: no value, but the user.
    EXPECT_FALSE(m_listener.wasFilled("myAchievementsCount", "steam_9"));
    EXPECT_EQ(m_listener.piece("myAchievementsCount", "steam_9").value(), nullptr);
    EXPECT_EQ(dynamic_cast<UserGamePiece&>(m_listener.piece("myAchievementsCount", "steam_9")).userId(),
              BackendRoutes::userId);
}

TEST_F(GamePlayPullersTest, AMissingCountsProviderLeavesEachPieceUnfilled)
{
    backend_apis::CachedItemsProviders::Instance().removeAll();
    service_library::LogCapture log(6);
    pullGamePlay(request({"steam_4", "steam_5"}, {"myAchievementsCount"}), m_listener);
    EXPECT_FALSE(m_listener.wasFilled("myAchievementsCount", "steam_4"));
    EXPECT_FALSE(m_listener.wasFilled("myAchievementsCount", "steam_5"));
    EXPECT_TRUE(log.contains("Failure pulling 'myAchievementsCount' key 'steam_4'. "));
    EXPECT_TRUE(log.contains("Failure pulling 'myAchievementsCount' key 'steam_5'. "));
}

}  // namespace
}  // namespace tolvan::user_library::internals
