#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/internals/MyAchievementsGamePiece.h"
#include "user_library/pullers/AchievementStatsPuller.h"
#include "user_library/pullers/AchievementsPuller.h"
#include "user_library/pullers/MyAchievementsPiecesPuller.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"
#include "user_library/tests/StandInPullerEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using local_sources_test::localSourceRequest;
using local_sources_test::RecordingLocalSourceListener;
using test_support::BackendRoutes;

constexpr const char* epicUserAchievementsPath = "/external_releases/epic_1/users/31/achievements";

class AchievementsPullersTest : public testing::Test {
protected:
    // Hits are counted from the recorded requests, so requests left by an earlier test would spoil
    // the exact counts below. The body runs after the members are built, m_routes included.
    AchievementsPullersTest() { test_support::backendStandIn().clearRequests(); }

    // The cast is to a reference, so a piece of another type throws std::bad_cast instead of
    // giving a null pointer. It looks in m_listener alone; tests with a listener of their own must
    // ask that one.
    MyAchievementsGamePiece& achievementsOf(const std::string& key)
    {
        return dynamic_cast<MyAchievementsGamePiece&>(m_listener.piece("myAchievements", key));
    }

    test_support::StandInETagStorage m_etags;
    environment_test::StandInPullerEnvironment m_services;
    BackendRoutes m_routes{test_support::backendStandIn()};
    fundamentals::AbortSignal m_abort;
    RecordingLocalSourceListener m_listener;
    GamePieceFactory m_factory;
};

TEST_F(AchievementsPullersTest, ASinglePlatformReleaseIsAskedAloneAndSeveralAsTheirPlatform)
{
    test_support::backendStandIn().on(epicUserAchievementsPath, [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, BackendRoutes::defaultBody("userAchievements", 2));
    });
    // epic_1 is the one release of its platform and is asked by itself. The three steam releases
    // are asked together, by one request for the platform.
    GamePiecesCollection collection =
        localSourceRequest(m_factory, {"epic_1", "steam_4", "steam_5", "steam_7"}, {"myAchievements"});
    MyAchievementsPiecesPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);
    test_support::backendStandIn().off(epicUserAchievementsPath);

    // One collection per platform.
    EXPECT_EQ(m_listener.processingDoneCalls, 2);
    EXPECT_EQ(test_support::backendStandIn().hits(epicUserAchievementsPath), 1U);
    // The platform's one request, over its two pages.
    EXPECT_EQ(m_routes.hits("unlockedAchievements"), 2U);
    // The steam releases must not be asked one by one as well. The epic request does not count
    // here, since it was answered by the handler registered above.
    EXPECT_EQ(m_routes.hits("userAchievements"), 0U);

    EXPECT_TRUE(m_listener.wasFilled("myAchievements", "epic_1"));
    // The lines below dereference the value, so the test has to stop here if there is none.
    ASSERT_NE(achievementsOf("epic_1").value(), nullptr);
    // A release asked alone gets its whole list, so its piece is filled and sealed. The steam
    // pieces in the loop below get a value too but stay partially filled, which lets a later
    // puller complete them.
    EXPECT_TRUE(achievementsOf("epic_1").value()->isSealed());
    EXPECT_EQ(achievementsOf("epic_1").value()->achievements().size(), 2U);
    for (const auto& key : {"steam_4", "steam_5", "steam_7"}) {
        EXPECT_FALSE(m_listener.wasFilled("myAchievements", key)) << key;
        EXPECT_TRUE(achievementsOf(key).isPartiallyFilled()) << key;
        EXPECT_EQ(achievementsOf(key).userId(), BackendRoutes::userId) << key;
    }
    EXPECT_FALSE(achievementsOf("steam_4").value()->achievements().empty());
    // Absent from the platform's answer: an empty list, left open.
    EXPECT_TRUE(achievementsOf("steam_7").value()->achievements().empty());
}

TEST_F(AchievementsPullersTest, GamesWithoutAStoreGetEmptyListsOnlyForAnOnlineUser)
{
    struct Row {
        bool offline;
        bool filled;
    };
    // Both rows end without a request. Online, generic_8 is filled at once; offline, it is left
    // unfilled. Each row has a fresh listener, so the single processingDone call is counted per
    // row and is expected even when nothing was filled.
    for (const Row& row : {Row{false, true}, Row{true, false}}) {
        m_services.onlineState.offline = row.offline;
        RecordingLocalSourceListener listener;
        GamePiecesCollection collection = localSourceRequest(m_factory, {"generic_8"}, {"myAchievements"});
        MyAchievementsPiecesPuller(m_abort, m_services.environment).getDataFor(collection, listener);
        EXPECT_EQ(listener.wasFilled("myAchievements", "generic_8"), row.filled) << row.offline;
        EXPECT_EQ(listener.processingDoneCalls, 1);
    }
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST_F(AchievementsPullersTest, AFailedRequestLeavesOnlyItsPiecesUnfilled)
{
    // Both ways of asking fail in one run: the steam pair as one platform request, epic_1 on its
    // own. The log lines differ accordingly, one naming the platform and the other the game.
    m_routes.answer("unlockedAchievements", 403, "{}");
    m_routes.answer("userAchievements", 403, "{}");
    service_library::LogCapture log(6);
    GamePiecesCollection collection =
        localSourceRequest(m_factory, {"steam_4", "steam_5", "epic_1"}, {"myAchievements"});
    MyAchievementsPiecesPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);
    EXPECT_TRUE(log.contains("Failed to retrieve achievements for platform 'steam': "));
    EXPECT_TRUE(log.contains("Failed to retrieve achievements for game 'epic_1': "));
    for (const auto& key : {"steam_4", "steam_5", "epic_1"}) {
        EXPECT_FALSE(m_listener.wasFilled("myAchievements", key)) << key;
        // A failed request leaves no value at all. This differs from the empty but open list a
        // release gets when the platform's answer does not mention it.
        EXPECT_EQ(achievementsOf(key).value(), nullptr) << key;
    }
}

TEST_F(AchievementsPullersTest, TheReleaseListCompletesAnOpenListAndSealsIt)
{
    GamePiecesCollection collection = localSourceRequest(m_factory, {"steam_4"}, {"myAchievements"});
    // Puts the piece into the state the platform request leaves behind for a release it knows
    // nothing of: a value with an empty list, not yet sealed. AchievementsPuller has to fill that
    // list and close it.
    collection.foreachPiece(m_abort, [](std::unique_ptr<GamePiece>& piece) {
        dynamic_cast<MyAchievementsGamePiece&>(*piece).setValue({});
    });
    AchievementsPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);
    EXPECT_TRUE(m_listener.wasFilled("myAchievements", "steam_4"));
    EXPECT_TRUE(achievementsOf("steam_4").value()->isSealed());
    EXPECT_FALSE(achievementsOf("steam_4").value()->achievements().empty());
    EXPECT_EQ(m_routes.hits("achievements"), 2U);
}

TEST_F(AchievementsPullersTest, ReleasePullersAskNothingOffline)
{
    // Set before either puller is built. Both must then log their own line and return without a
    // request or a filled piece.
    m_services.onlineState.offline = true;
    service_library::LogCapture log(6);
    GamePiecesCollection achievements = localSourceRequest(m_factory, {"steam_4"}, {"myAchievements"});
    AchievementsPuller(m_abort, m_services.environment).getDataFor(achievements, m_listener);
    // The two collections can share m_listener because their pieces have different names and are
    // looked up by name and key.
    GamePiecesCollection counts = localSourceRequest(m_factory, {"steam_4"}, {"myAchievementsCount"});
    AchievementStatsPuller(m_abort, m_services.environment).getDataFor(counts, m_listener);

    EXPECT_TRUE(log.contains("Client is offline. AchievementsPuller won't try to download achievements."));
    EXPECT_TRUE(log.contains("Client is offline. AchievementStatsPuller won't try to download achievement count."));
    EXPECT_FALSE(m_listener.wasFilled("myAchievements", "steam_4"));
    EXPECT_FALSE(m_listener.wasFilled("myAchievementsCount", "steam_4"));
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST_F(AchievementsPullersTest, TheCountOfAReleaseHasItsTotalAndNoneUnlocked)
{
    GamePiecesCollection counts = localSourceRequest(m_factory, {"steam_4"}, {"myAchievementsCount"});
    AchievementStatsPuller(m_abort, m_services.environment).getDataFor(counts, m_listener);
    EXPECT_TRUE(m_listener.wasFilled("myAchievementsCount", "steam_4"));
    // The total of 12 comes from the backend's count for the release. Unlocked is 0 because this
    // puller supplies the total alone.
    EXPECT_EQ(m_listener.valueText("myAchievementsCount", "steam_4"), R"({"all":12,"unlocked":0})");

    m_routes.answer("totalAchievementsCount", 403, "{}");
    service_library::LogCapture log(6, {"GamePieces"});
    // Each phase uses its own listener. With m_listener, the count filled in the first phase would
    // hide that this pull filled nothing.
    RecordingLocalSourceListener failed;
    GamePiecesCollection again = localSourceRequest(m_factory, {"steam_4"}, {"myAchievementsCount"});
    AchievementStatsPuller(m_abort, m_services.environment).getDataFor(again, failed);
    EXPECT_FALSE(failed.wasFilled("myAchievementsCount", "steam_4"));
    EXPECT_TRUE(log.contains("Error while filling MyAchievementsCountGamePiece: "));

    // Aborted while the request is out: nothing is logged or set.
    m_routes.restore();
    // The abort is signalled from inside the backend's handling of the request, so the puller is
    // already waiting for the answer. This phase has to come last, as nothing here resets m_abort.
    m_routes.onArrival("totalAchievementsCount", [this](const test_support::RecordedRequest&) {
        m_abort.signal(fundamentals::AbortReason::ClientShutdown);
    });
    // The failed phase above logged a line with "Error while filling"; without clearing the
    // capture the last check would find that old line.
    log.clear();
    RecordingLocalSourceListener aborted;
    GamePiecesCollection last = localSourceRequest(m_factory, {"steam_4"}, {"myAchievementsCount"});
    AchievementStatsPuller(m_abort, m_services.environment).getDataFor(last, aborted);
    EXPECT_TRUE(m_abort);
    EXPECT_FALSE(aborted.wasFilled("myAchievementsCount", "steam_4"));
    // An empty text means the piece holds no value, so the abort did not leave a zero count
    // behind.
    EXPECT_EQ(aborted.valueText("myAchievementsCount", "steam_4"), "");
    EXPECT_FALSE(log.contains("Error while filling"));
}

}  // namespace
}  // namespace tolvan::user_library::internals
