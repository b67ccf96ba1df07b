#include "backend_apis/AchievementsTrackingApi.h"
#include "backend_apis/ExternalAccountsApi.h"
#include "backend_apis/ExternalUsersApi.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "backend_apis/GamesDbRequests.h"
#include "backend_apis/UsersApi.h"
#include "backend_apis/WebsiteApi.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "preferences/Preferences.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"

#include <Poco/JSON/Array.h>
#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace tolvan::backend_apis {
namespace {

using client_base::Achievement;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::UserInfo;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using test_support::BackendRoutes;

// One call of a backend client; its result as text ("" for the calls without one).
using BackendEndpointCall = std::function<std::string(http::AuthenticatedRequestSender&, fundamentals::AbortSignal&)>;

const fundamentals::language::Language backendEndpointsLanguage("en-US");
const GameTimePoint backendEndpointsMoment{std::chrono::seconds(1700000000)};

Achievement backendEndpointsUnlocked()
{
    Achievement achievement("first");
    achievement.backendId = "b1";
    achievement.unlockTime = AchievementTimePoint(std::chrono::seconds(1700000000));
    return achievement;
}

UserInfo backendEndpointsUser()
{
    return UserInfo{ExternalUserId(SupportedPlatform("steam"), BackendRoutes::externalUserId), true, "Ann", {}, {}, {}};
}

// A request a client only builds, sent as it is.
std::string backendEndpointsSent(http::AuthenticatedRequestSender& sender, fundamentals::AbortSignal& abort,
                                 http::HttpRequest request)
{
    http::ResponseFetcher fetcher(sender, abort);
    const http::HttpResponse response =
        fetcher.fetchResponse(request, http::synchronous_request::RetryPolicy::OnlyOnce);
    return std::to_string(response.statusCode.hasValue() ? static_cast<int>(*response.statusCode) : 0);
}

class BackendEndpointsTest : public testing::Test {
protected:
    BackendEndpointsTest() { test_support::backendStandIn().clearRequests(); }

    BackendRoutes m_routes{test_support::backendStandIn()};
    fundamentals::AbortSignal m_abort;
};

TEST_F(BackendEndpointsTest, EveryClientCallReachesItsOwnRouteWithOneSlashAfterTheHost)
{
    const GameReleaseKey four(BackendRoutes::releaseKey);
    const SupportedPlatform steam("steam");
    struct Row {
        std::string route;
        BackendEndpointCall call;
        std::string result;
        std::string query;
    };
    const std::vector<Row> rows = {
        {"achievements",
         [&](auto& sender, auto& abort) {
             return std::to_string(
                 AchievementsTrackingApi(abort, sender).allAchievements(four, backendEndpointsLanguage).size());
         },
         "4", ""},
        {"userAchievements",
         [&](auto& sender, auto& abort) {
             return std::to_string(
                 AchievementsTrackingApi(abort, sender).allUserAchievements(four, backendEndpointsLanguage).size());
         },
         "4", ""},
        {"storeAchievements",
         [&](auto& sender, auto& abort) {
             AchievementsTrackingApi(abort, sender).storeAchievements(four, {backendEndpointsUnlocked()});
             return std::string();
         },
         "", "_version=2"},
        {"unlockedAchievements",
         [&](auto& sender, auto& abort) {
             return std::to_string(AchievementsTrackingApi(abort, sender)
                                       .allUnlockedAchievements(steam, fundamentals::nullOpt, backendEndpointsLanguage)
                                       .at(four)
                                       .size());
         },
         "2", "platform=steam"},
        {"achievementCounts",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(sender, abort,
                                         http_request::achievementsCountsRequest(31, fundamentals::nullOpt));
         },
         "200", ""},
        {"totalAchievementsCount",
         [&](auto& sender, auto& abort) {
             return std::to_string(AchievementsTrackingApi(abort, sender).totalAchievementsCount(four).all);
         },
         "12", ""},
        {"scoreboards",
         [](auto& sender, auto& abort) {
             return GamePlayApi(abort, sender)
                 .scoreboards(BackendRoutes::period, {fundamentals::ScoreboardType::GamesAcquired});
         },
         BackendRoutes::defaultBody("scoreboards"), "scoreboards=games_acquired"},
        {"gameTimes",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(sender, abort,
                                         http_request::totalGamesTimesRequest(31, fundamentals::nullOpt));
         },
         "200", "_version=2"},
        {"storeSession",
         [](auto& sender, auto& abort) {
             GamePlayApi(abort, sender)
                 .gameTime()
                 .increaseTotalPlayTime(GameReleaseKey("qov_12"), std::chrono::minutes(3), backendEndpointsMoment);
             return std::string();
         },
         "", ""},
        {"storeGameTime",
         [&](auto& sender, auto& abort) {
             GameTimeTrackingApi(abort, sender).setTotalPlayTime(four, std::chrono::minutes(3), fundamentals::nullOpt);
             return std::string();
         },
         "", ""},
        {"totalGameTime",
         [&](auto& sender, auto& abort) {
             return std::to_string(GameTimeTrackingApi(abort, sender).totalPlayTime(four).totalTime->count());
         },
         "42", ""},
        {"gameTimeSums",
         [](auto& sender, auto& abort) {
             return std::to_string(
                 GameTimeTrackingApi(abort, sender).allExternalGameTimeSums(GameTimeBucketSize::Day).size());
         },
         "4", "_version=2&bucket_size=day"},
        {"gameTimeSumsPerPlatform",
         [](auto& sender, auto& abort) {
             return std::to_string(
                 GameTimeTrackingApi(abort, sender).allExternalGameTimeSumsPerPlatform(GameTimeBucketSize::Day).size());
         },
         "4", "_version=2&bucket_size=day"},
        {"touchRelease",
         [&](auto& sender, auto& abort) {
             GameTimeTrackingApi(abort, sender).touchRelease(four, backendEndpointsMoment);
             return std::string();
         },
         "", ""},
        {"touches",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(sender, abort, http_request::allTouchesRequest(31, fundamentals::nullOpt));
         },
         "200", ""},
        {"friendsActivity",
         [](auto& sender, auto& abort) {
             return FriendsActivityApi(abort, sender).friendsActivity(games_db_data::GameId(BackendRoutes::gameId));
         },
         BackendRoutes::defaultBody("friendsActivity"), "_version=2"},
        {"friendsRecentlyPlayed",
         [](auto& sender, auto& abort) { return FriendsActivityApi(abort, sender).friendsRecentPlaySessions(); },
         BackendRoutes::defaultBody("friendsRecentlyPlayed"), ""},
        {"setExternalUsers",
         [&](auto& sender, auto& abort) {
             ExternalUsersApi(abort, sender).setExternalUsers(steam, {backendEndpointsUser()});
             return std::string();
         },
         "", ""},
        {"removeExternalUsers",
         [&](auto& sender, auto& abort) {
             ExternalUsersApi(abort, sender).removeExternalUsers(steam);
             return std::string();
         },
         "", ""},
        {"updateExternalUser",
         [&](auto& sender, auto& abort) {
             ExternalUsersApi(abort, sender).updateExternalUser(steam, backendEndpointsUser());
             return std::string();
         },
         "", ""},
        {"removeExternalUser",
         [&](auto& sender, auto& abort) {
             ExternalUsersApi(abort, sender).removeExternalUser(steam, backendEndpointsUser().id);
             return std::string();
         },
         "", ""},
        {"externalAccount",
         [&](auto& sender, auto& abort) {
             const LinkedExternalAccount account = ExternalAccountsApi(sender, abort).getExternalAccount(steam);
             return account.externalUserId + " " + account.userName.valueOr("-");
         },
         "76561 Ann", ""},
        {"news",
         [](auto& sender, auto& abort) {
             return std::to_string(WebsiteApi(abort, sender).news(backendEndpointsLanguage, 10).size());
         },
         "4", "language_code=en-US&limit=10"},
        {"activityFeed",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(sender, abort,
                                         http_request::createRetrieveActivityFeedRequest(
                                             games_db_data::GameId(BackendRoutes::gameId), 31, fundamentals::nullOpt));
         },
         "200", ""},
        {"userProperty",
         [](auto& sender, auto& abort) { return UsersApi(sender, abort).property("seenTour").valueOr("none"); }, "yes",
         ""},
        {"setUserProperty",
         [](auto& sender, auto& abort) {
             UsersApi(sender, abort).setProperty("seenTour", "no");
             return std::string();
         },
         "", ""},
        {"gamesDbExternalRelease",
         [&](auto& sender, auto& abort) {
             return backendEndpointsSent(sender, abort, createGetGamesDbForReleaseRequest(four, fundamentals::nullOpt));
         },
         "200", ""},
        {"gamesDbRelease",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(
                 sender, abort,
                 createGetGamesDbForReleaseRequest(games_db_data::ReleaseId(BackendRoutes::releaseId),
                                                   fundamentals::nullOpt));
         },
         "200", ""},
        {"gamesDbGame",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(sender, abort,
                                         createGetGamesDbForGameRequest(games_db_data::GameId(BackendRoutes::gameId)));
         },
         "200", ""},
        {"gameIds",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(sender, abort, createGetGameIdsRequest("Four 4"));
         },
         "200", "title=Four%204"},
        {"updatedReleases",
         [](auto& sender, auto& abort) {
             return backendEndpointsSent(
                 sender, abort,
                 createGetUpdatedReleasesRequest(std::chrono::sys_seconds(std::chrono::seconds(1700000000)),
                                                 fundamentals::nullOpt));
         },
         "200", "updated_since=1700000000"},
        {"recentlyPopular",
         [](auto& sender, auto& abort) { return backendEndpointsSent(sender, abort, recentlyPopularRequest()); }, "200",
         "released=true"},
    };
    test_support::StandInClient client{BackendRoutes::userId};
    std::set<std::string> reached;
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(client.sender(), m_abort), row.result) << row.route;
        const auto sent = m_routes.requestsOf(row.route);
        ASSERT_FALSE(sent.empty()) << row.route;
        const test_support::BackendRoute& route = BackendRoutes::route(row.route);
        EXPECT_EQ(sent.front().method, route.method) << row.route;
        EXPECT_FALSE(sent.front().target.starts_with("//")) << row.route;
        EXPECT_EQ(sent.front().query, row.query) << row.route;
        // A request sent as it was built asks for one page only.
        const bool followsPages = route.paged && row.result != "200";
        EXPECT_EQ(sent.size(), followsPages ? 2U : 1U) << row.route;
        reached.insert(row.route);
    }
    EXPECT_EQ(m_routes.totalHits(), test_support::backendStandIn().requests().size());
    // Removals carry no JSON, only the form type and the empty length every Delete gets.
    for (const char* removal : {"removeExternalUsers", "removeExternalUser"}) {
        const auto sent = m_routes.requestsOf(removal).front();
        EXPECT_TRUE(sent.body.empty()) << removal;
        EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded") << removal;
        EXPECT_EQ(sent.header("Content-Length"), "0") << removal;
    }
    EXPECT_EQ(m_routes.requestsOf("setExternalUsers").front().header("Content-Type"), "application/json");
    // The library service, the event collector and the store's product details have their own tests.
    for (const test_support::BackendRoute& route : BackendRoutes::table()) {
        static const std::set<std::string> testedElsewhere = {
            "event",          "ownedReleases",  "ownedRelease",   "addReleases",    "updateRelease",
            "updateReleases", "removeRelease",  "removeReleases", "removeImage",    "removeImages",
            "friendsOwning",  "productDetails", "catalogueGame",  "gamesApiProduct"};
        const bool elsewhere = testedElsewhere.contains(route.name);
        EXPECT_EQ(reached.contains(route.name), !elsewhere) << route.name;
    }
}

TEST_F(BackendEndpointsTest, EachEndpointAcceptsOnlyItsOwnSuccessCodes)
{
    const GameReleaseKey four(BackendRoutes::releaseKey);
    const SupportedPlatform steam("steam");
    enum class Outcome { Success, Empty, Failure };
    struct Row {
        std::string route;
        BackendEndpointCall call;
        std::set<int> accepted;
        // 404 reads as nothing rather than as a failure.
        bool notFoundIsEmpty = false;
        // The failure message quotes the answer's body.
        bool quotesBody = true;
    };
    const auto uploadRow = [](std::string route,
                              std::function<void(http::AuthenticatedRequestSender&, fundamentals::AbortSignal&)> call,
                              std::set<int> accepted) {
        return Row{std::move(route),
                   [call](auto& sender, auto& abort) {
                       call(sender, abort);
                       return std::string("done");
                   },
                   std::move(accepted)};
    };
    const std::vector<Row> rows = {
        uploadRow("storeAchievements",
                  [&](auto& sender, auto& abort) {
                      AchievementsTrackingApi(abort, sender).storeAchievements(four, {backendEndpointsUnlocked()});
                  },
                  {200, 201, 204}),
        uploadRow("storeSession",
                  [](auto& sender, auto& abort) {
                      GameTimeTrackingApi(abort, sender)
                          .increaseTotalPlayTime(GameReleaseKey("qov_12"), std::chrono::minutes(3),
                                                 backendEndpointsMoment);
                  },
                  {201, 204}),
        uploadRow("storeGameTime",
                  [&](auto& sender, auto& abort) {
                      GameTimeTrackingApi(abort, sender)
                          .setTotalPlayTime(four, std::chrono::minutes(3), backendEndpointsMoment);
                  },
                  {201, 204}),
        uploadRow("touchRelease",
                  [&](auto& sender, auto& abort) {
                      GameTimeTrackingApi(abort, sender).touchRelease(four, backendEndpointsMoment);
                  },
                  {201}),
        uploadRow("setExternalUsers",
                  [&](auto& sender, auto& abort) { ExternalUsersApi(abort, sender).setExternalUsers(steam, {}); },
                  {204}),
        uploadRow("removeExternalUsers",
                  [&](auto& sender, auto& abort) { ExternalUsersApi(abort, sender).removeExternalUsers(steam); },
                  {204}),
        uploadRow("updateExternalUser",
                  [&](auto& sender, auto& abort) {
                      ExternalUsersApi(abort, sender).updateExternalUser(steam, backendEndpointsUser());
                  },
                  {204}),
        uploadRow("removeExternalUser",
                  [&](auto& sender, auto& abort) {
                      ExternalUsersApi(abort, sender).removeExternalUser(steam, backendEndpointsUser().id);
                  },
                  {204}),
        uploadRow("setUserProperty",
                  [](auto& sender, auto& abort) { UsersApi(sender, abort).setProperty("seenTour", "no"); }, {204}),
        {"userProperty",
         [](auto& sender, auto& abort) { return UsersApi(sender, abort).property("seenTour").valueOr(""); },
         {200},
         true},
        {"totalAchievementsCount",
         [&](auto& sender, auto& abort) {
             return std::to_string(AchievementsTrackingApi(abort, sender).totalAchievementsCount(four).all);
         },
         {200}},
        {"totalGameTime",
         [&](auto& sender, auto& abort) {
             return std::to_string(GameTimeTrackingApi(abort, sender).totalPlayTime(four).totalTime->count());
         },
         {200},
         false,
         false},
        {"scoreboards",
         [](auto& sender, auto& abort) {
             return GamePlayApi(abort, sender)
                 .scoreboards(BackendRoutes::period, {fundamentals::ScoreboardType::GamesAcquired});
         },
         {200, 201, 204},
         false,
         false},
        {"friendsRecentlyPlayed",
         [](auto& sender, auto& abort) { return FriendsActivityApi(abort, sender).friendsRecentPlaySessions(); },
         {200, 201, 204},
         false,
         false},
    };
    // No server error among the answers: it would back its path off for the rows that follow.
    test_support::StandInClient client{BackendRoutes::userId};
    for (const Row& row : rows) {
        for (const int code : {200, 201, 204, 404, 409}) {
            const std::string body = code == 204   ? std::string()
                                     : code == 200 ? BackendRoutes::defaultBody(row.route)
                                                   : "said " + std::to_string(code);
            m_routes.answer(row.route, code, body);
            const std::string context = row.route + " " + std::to_string(code);
            if (row.accepted.contains(code)) {
                EXPECT_NO_THROW(row.call(client.sender(), m_abort)) << context;
            } else if (code == 404 && row.notFoundIsEmpty) {
                EXPECT_EQ(row.call(client.sender(), m_abort), "") << context;
            } else {
                EXPECT_THAT([&] { row.call(client.sender(), m_abort); },
                            testing::ThrowsMessage<std::exception>(testing::AllOf(
                                testing::HasSubstr(std::to_string(code)),
                                testing::HasSubstr(row.quotesBody && code != 204 ? body : std::string()))))
                    << context;
            }
        }
        EXPECT_EQ(m_routes.hits(row.route), 5U) << row.route;
    }
}

TEST_F(BackendEndpointsTest, ASetNoCacheTextGoesWithEveryGamesDatabaseRequest)
{
    const auto builders = [] {
        const GameReleaseKey four(BackendRoutes::releaseKey);
        return std::vector<http::HttpRequest>{
            createGetGamesDbForReleaseRequest(four, fundamentals::nullOpt),
            createGetGamesDbForReleaseRequest(games_db_data::ReleaseId(BackendRoutes::releaseId), std::string("cert")),
            createGetGamesDbForGameRequest(games_db_data::GameId(BackendRoutes::gameId)),
            createGetGameIdsRequest("Four"),
            createGetUpdatedReleasesRequest(std::chrono::sys_seconds(std::chrono::seconds(5)), std::string("p2")),
            recentlyPopularRequest(),
        };
    };
    const std::vector<std::size_t> ownParameters = {0, 0, 0, 1, 2, 1};
    preferences::Preferences::Instance().setGamesDbNoCacheParam(std::string("fresh 1"));
    const std::vector<http::HttpRequest> fresh = builders();
    preferences::Preferences::Instance().removeGamesDbNoCacheParam();
    const std::vector<http::HttpRequest> plain = builders();
    for (std::size_t index = 0; index < fresh.size(); ++index) {
        EXPECT_EQ(fresh[index].query.size(), ownParameters[index] + 1) << fresh[index].path.toStdString();
        const auto noCache = fresh[index].query.find("_nocache");
        ASSERT_NE(noCache, fresh[index].query.end()) << fresh[index].path.toStdString();
        EXPECT_EQ(noCache->second, "fresh%201");
        EXPECT_EQ(plain[index].query.size(), ownParameters[index]) << plain[index].path.toStdString();
    }
    test_support::StandInClient client{BackendRoutes::userId};
    http::HttpRequest search = fresh[3];
    EXPECT_EQ(backendEndpointsSent(client.sender(), m_abort, search), "200");
    EXPECT_EQ(m_routes.requestsOf("gameIds").back().query, "_nocache=fresh%201&title=Four");
}

}  // namespace
}  // namespace tolvan::backend_apis
