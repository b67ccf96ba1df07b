#include "backend_apis/ExternalUsersApi.h"

#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <sstream>

namespace tolvan::backend_apis {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::UserInfo;
using external_platforms_fundamentals::UserState;
using fundamentals::SupportedPlatform;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// Writes the JSON without whitespace. Poco's object keeps its keys sorted by default, so the text
// is the same on each run and can be compared as a whole.
std::string externalUserText(const UserInfo& user)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(serializeUserInfo(user), text);
    return text.str();
}

// A friend with only the required values set; the state is the one thing that varies, so each
// optional key in the output comes from the test itself.
UserInfo externalUserOf(UserState state)
{
    UserInfo user{ExternalUserId(SupportedPlatform("steam"), "76561"), true, "Ann", {}, {}, {}};
    user.presence.state = state;
    return user;
}

TEST(ExternalUsersSerializationTest, OptionalKeysAppearOnlyWhenSetAndAnUnknownStateIsOffline)
{
    service_library::LogCapture log;
    // Unset optional values leave no key behind, neither null nor an empty string. The unknown
    // state is written as offline and leaves one log line.
    EXPECT_EQ(externalUserText(externalUserOf(UserState::Unknown)),
              R"({"external_id":"76561","is_friend":true,"status":{"type":"offline"},"username":"Ann"})");
    EXPECT_EQ(log.count("Unknown user presence state received. Treating as offline."), 1U);

    UserInfo full = externalUserOf(UserState::Away);
    full.avatarUrl = std::string("https://a.invalid/a.png");
    full.profileUrl = std::string("https://p.invalid/ann");
    full.presence.fullStatus = std::string("Playing");
    // The release key goes inside the status object, under release_per_platform_id, and not beside
    // the avatar and profile keys.
    full.presence.gameReleaseKey = fundamentals::GameReleaseKey("steam_10");
    EXPECT_EQ(externalUserText(full), R"({"avatar":"https://a.invalid/a.png","external_id":"76561","is_friend":true,)"
                                      R"("profile_url":"https://p.invalid/ann","status":{"full_status":"Playing",)"
                                      R"("release_per_platform_id":"steam_10","type":"away"},"username":"Ann"})");
    full.presence.inGameStatus = std::string("Level 2");
    EXPECT_THAT(externalUserText(full), testing::HasSubstr(R"("in_game_status":"Level 2")"));
    // Still one line from the first user: the capture spans the whole test, and the away state
    // adds none.
    EXPECT_EQ(log.count("Unknown user presence state"), 1U);
}

// Scripts three groups of paths for user 31 with one common answer. The status member is
// initialized before the constructor's body runs, so the handlers can copy the pointer to it.
class ExternalUsersApiTest : public testing::Test {
protected:
    ExternalUsersApiTest()
    {
        test_support::backendStandIn().clearRequests();
        // The handlers outlive the test on the shared stand-in, so they own what they read.
        const auto answer = [status = m_status](const RecordedRequest&) {
            // The status is looked up when a request arrives, not when the handler is made. After
            // a test stores 200, the next body is "said 200".
            return ScriptedResponse::text(status->load(), "said " + std::to_string(status->load()));
        };
        // Two prefixes, because platform, user and game IDs follow in the path; the third path is
        // complete and matched exactly.
        test_support::backendStandIn().onPrefix("/users/31/platforms/", answer);
        test_support::backendStandIn().onPrefix("/users/31/games/", answer);
        test_support::backendStandIn().on("/users/31/friends_recently_played", answer);
    }

    test_support::StandInClient m_client{31};
    fundamentals::AbortSignal m_abort;
    // Atomic, so that a test may change it while a handler reads it from another thread.
    std::shared_ptr<std::atomic<int>> m_status = std::make_shared<std::atomic<int>>(204);
};

TEST_F(ExternalUsersApiTest, UploadsSucceedOnlyWith204)
{
    ExternalUsersApi users(m_abort, m_client.sender());
    const SupportedPlatform steam("steam");
    // An empty list is still an upload: the body is an empty JSON array, not an empty body.
    users.setExternalUsers(steam, {});
    users.removeExternalUser(steam, ExternalUserId(steam, "a b"));
    const auto sent = test_support::backendStandIn().requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/users/31/platforms/steam/external_users");
    EXPECT_EQ(sent[0].body, "[]");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[1].method, "DELETE");
    // The user's ID is escaped as one path segment, so the blank in "a b" becomes %20.
    EXPECT_EQ(sent[1].path, "/users/31/platforms/steam/external_users/a%20b");
    EXPECT_TRUE(sent[1].body.empty());

    *m_status = 200;
    // A 200 is refused here although HTTP counts it as a success. The error names the upload, the
    // user, the platform and the status, and quotes the body.
    EXPECT_THAT([&] { users.updateExternalUser(steam, externalUserOf(UserState::Online)); },
                testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr(
                    "Uploading 'user update' for user 31 for platform steam was unsuccessful, backend returned status "
                    "'200'. Response content is:\nsaid 200")));
    // The request did go out before the call threw; only its answer was refused.
    EXPECT_EQ(test_support::backendStandIn().requests().back().method, "PUT");
}

TEST_F(ExternalUsersApiTest, FriendsRequestsHaveOneSlashAfterTheHost)
{
    *m_status = 200;
    FriendsActivityApi friends(m_abort, m_client.sender());
    EXPECT_EQ(friends.friendsRecentPlaySessions(), "said 200");
    // The slash in the ID must be escaped to %2F, or it would split the game's ID into two path
    // segments.
    EXPECT_EQ(friends.friendsActivity(games_db_data::GameId("g/1")), "said 200");
    const auto sent = test_support::backendStandIn().requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].target, "/users/31/friends_recently_played");
    EXPECT_EQ(sent[1].target, "/users/31/games/g%2F1/friends_recent_activity?_version=2");

    // Without a last seen event there is no query at all, not an "after" with an empty value.
    EXPECT_TRUE(http_request::createRetrieveActivityFeedRequest(games_db_data::GameId("7"), 31, fundamentals::nullOpt)
                    .query.empty());
    const http::HttpRequest after =
        http_request::createRetrieveActivityFeedRequest(games_db_data::GameId("7"), 31, std::string("e1"));
    // The path is stored without a leading slash; one at its front would give the double slash
    // this test guards against.
    EXPECT_EQ(after.path.toStdString(), "api/v1/activities/users/31/games/7");
    EXPECT_EQ(after.query, (http::QueryParameters{{"after", "e1"}}));
}

}  // namespace
}  // namespace tolvan::backend_apis
