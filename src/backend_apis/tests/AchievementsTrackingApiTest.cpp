#include "backend_apis/AchievementsTrackingApi.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LogicErrorOf.h"

#include <gmock/gmock.h>

namespace tolvan::backend_apis {
namespace {

using client_base::Achievement;
using fundamentals::GameReleaseKey;
using fundamentals::ScoreboardType;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

Achievement unlockedAchievementOf(const std::string& apiKey, const std::string& backendId, long long seconds)
{
    Achievement achievement(apiKey);
    achievement.backendId = backendId;
    achievement.unlockTime = AchievementTimePoint(std::chrono::seconds(seconds));
    return achievement;
}

class AchievementsTrackingApiTest : public testing::Test {
protected:
    AchievementsTrackingApiTest() { test_support::backendStandIn().clearRequests(); }

    test_support::StandInClient m_client{31};
    fundamentals::AbortSignal m_abort;
    AchievementsTrackingApi m_api{m_abort, m_client.sender()};
    const fundamentals::language::Language m_language{"en-US"};
};

TEST_F(AchievementsTrackingApiTest, TheUploadSendsTheUnlockDatesToTheEncodedReleasePath)
{
    const std::string path = "/external_releases/steam_a%20b%2Fc/users/31/achievements";
    test_support::backendStandIn().on(path, [](const RecordedRequest&) { return ScriptedResponse::text(201, ""); });
    m_api.storeAchievements(GameReleaseKey("steam_a b/c"), {unlockedAchievementOf("first", "b1", 1700000000),
                                                            unlockedAchievementOf("second", "b2", 5)});
    const auto sent = test_support::backendStandIn().requestsTo(path);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].query, "_version=2");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].body, R"([{"date_unlocked":1700000000,"id":"b1"},{"date_unlocked":5,"id":"b2"}])");

    test_support::backendStandIn().on(path, [](const RecordedRequest&) { return ScriptedResponse::text(409, "late"); });
    EXPECT_THAT([this] { m_api.storeAchievements(GameReleaseKey("steam_a b/c"), {}); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Failed to store achievements for game 'steam_a b/c' with code '409': late")));
    EXPECT_EQ(test_support::backendStandIn().requestsTo(path).back().body, "[]");
}

TEST_F(AchievementsTrackingApiTest, UploadsAreCheckedBeforeAnyRequest)
{
    const Achievement valid = unlockedAchievementOf("first", "b1", 10);
    Achievement nameless = valid;
    nameless.apiKey.reset();
    nameless.name.reset();
    Achievement withoutBackendId = valid;
    withoutBackendId.backendId.reset();
    Achievement withoutUnlock = valid;
    withoutUnlock.unlockTime.reset();
    struct Row {
        std::string key;
        Achievement achievement;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"qov_1207658924", valid,
         "External achievements should not be sent to backend this way. platform: qov, achievement: first"},
        {"steam_1", nameless,
         "External achievements must have either apiKey or name field. Achievment platform: steam"},
        {"steam_1", withoutBackendId,
         "Unknown backend ID when preparing to send achievement 'first' object to backend."},
        {"steam_1", withoutUnlock,
         "Unknown unlock timestamp when preparing to send achievement 'first' object to backend."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(test_support::logicErrorOf([&] {
                      m_api.storeAchievements(GameReleaseKey(row.key), {valid, row.achievement});
                  }),
                  row.message);
    }
    EXPECT_TRUE(test_support::backendStandIn().requests().empty());
    EXPECT_TRUE(shouldSendAchievement(GameReleaseKey("steam_1"), Achievement("first"), valid));
    EXPECT_FALSE(shouldSendAchievement(GameReleaseKey("steam_1"), valid, valid));
    EXPECT_FALSE(shouldSendAchievement(GameReleaseKey("steam_1"), Achievement("first"), withoutBackendId));
    EXPECT_FALSE(shouldSendAchievement(GameReleaseKey("qov_1"), Achievement("first"), valid));
}

TEST_F(AchievementsTrackingApiTest, ScoreboardsAreAskedForInTheOrderOfTheirNumbers)
{
    test_support::BackendRoutes routes(test_support::backendStandIn());
    routes.answer("scoreboards", 200, "[1]");
    GamePlayApi gamePlay(m_abort, m_client.sender());
    EXPECT_EQ(gamePlay.scoreboards("week", {ScoreboardType::AchievementsLegendary, ScoreboardType::GamesAcquired}),
              "[1]");
    const auto sent = test_support::backendStandIn().requests();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].query, "scoreboards=games_acquired,achievements_legendary");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");

    EXPECT_THAT(
        [&gamePlay] {
            gamePlay.scoreboards("week", {ScoreboardType::Unknown, ScoreboardType::GameTimeTotal});
        },
        testing::ThrowsMessage<error_handling::TracedError>(
            testing::HasSubstr("Cannot send a request for unknown scoreboard.")));
    EXPECT_THAT([&gamePlay] { gamePlay.scoreboards("week", {}); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Must specify at least one scoreboard to fetch the data for.")));
    EXPECT_EQ(test_support::backendStandIn().requests().size(), 1U);
    EXPECT_EQ(test_support::logicErrorOf([] { toBackendType(static_cast<ScoreboardType>(7)); }),
              "Unrecognised conversion of the strong enumeration type ScoreboardType(7) to its weak type mapping.");
}

TEST_F(AchievementsTrackingApiTest, UnlockedAchievementsOfTwoPagesAreGroupedByRelease)
{
    test_support::backendStandIn().on("/users/31/external_achievements", [](const RecordedRequest& request) {
        const std::string item = R"({"release_per_platform_id": "steam_%s", "api_key": "%s", "name": "N", )"
                                 R"("locale": "en-US", "is_localized": false, "visible": true, "is_unlocked": true%s})";
        auto make = [&item](const std::string& release, const std::string& key, const std::string& date) {
            std::string text = item;
            text.replace(text.find("%s"), 2, release);
            text.replace(text.find("%s"), 2, key);
            text.replace(text.find("%s"), 2, date);
            return text;
        };
        if (request.query.find("page_token=p2") != std::string::npos) {
            return ScriptedResponse::json(200, R"({"items": [)" + make("1", "c", "") + "]}");
        }
        return ScriptedResponse::json(200, R"({"items": [)" + make("1", "a", R"(, "date_unlocked": 7)") + ", " +
                                               make("2", "b", "") + R"(], "next_page_token": "p2"})");
    });
    const auto unlocked = m_api.allUnlockedAchievements(
        fundamentals::SupportedPlatform("steam"), AchievementTimePoint(std::chrono::seconds(1700000000)), m_language);
    ASSERT_EQ(unlocked.size(), 2U);
    const auto& first = unlocked.at(GameReleaseKey("steam_1"));
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].apiKey, fundamentals::Optional<std::string>("a"));
    EXPECT_EQ(first[0].unlockTime,
              fundamentals::Optional<AchievementTimePoint>(AchievementTimePoint(std::chrono::seconds(7))));
    EXPECT_EQ(first[1].apiKey, fundamentals::Optional<std::string>("c"));
    EXPECT_TRUE(first[1].isUnlocked);
    EXPECT_FALSE(first[1].unlockTime.hasValue());
    const auto sent = test_support::backendStandIn().requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].query, "platform=steam&since=1700000000");
    EXPECT_EQ(sent[0].header("X-Qov-Lc"), "en-US");
}

TEST_F(AchievementsTrackingApiTest, TheTotalCountNeedsA200AndNothingIsAskedAfterAnAbort)
{
    const test_support::BackendRoutes routes(test_support::backendStandIn());
    EXPECT_EQ(m_api.totalAchievementsCount(GameReleaseKey("steam_4")), (AchievementCountEntry{0, 12}));
    EXPECT_THAT([this] { m_api.totalAchievementsCount(GameReleaseKey("steam_2")); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Fetching total achievements count for game 'steam_2' failed with code '404'")));
    fundamentals::AbortSignal aborted;
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    AchievementsTrackingApi stopped(aborted, m_client.sender());
    test_support::backendStandIn().clearRequests();
    EXPECT_EQ(stopped.totalAchievementsCount(GameReleaseKey("steam_4")), (AchievementCountEntry{0, 0}));
    EXPECT_TRUE(test_support::backendStandIn().requests().empty());
}

}  // namespace
}  // namespace tolvan::backend_apis
