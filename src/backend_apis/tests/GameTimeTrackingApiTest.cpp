/*
 * Checks the three play time uploads and the parsing of play time sums. Each upload first applies
 * a rule about the platform of the release and then accepts only its own success codes, throwing
 * on any other with the status and the body in the text. The parsing tests need no request: they
 * show which malformed elements are skipped with a log line and what a missing key turns into.
 */
#include "backend_apis/GameTimeTrackingApi.h"

#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tolvan::backend_apis {
namespace {

using fundamentals::GameReleaseKey;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

class GameTimeTrackingApiTest : public testing::Test {
protected:
    GameTimeTrackingApiTest() { test_support::backendStandIn().clearRequests(); }

    test_support::StandInClient m_client{31};
    fundamentals::AbortSignal m_abort;
    // Built from the abort signal and the client's sender, so both must stay declared above it.
    GameTimeTrackingApi m_api{m_abort, m_client.sender()};
};

// Runs three uploads against four statuses each, twelve calls in all: five are accepted and seven
// must throw.
TEST_F(GameTimeTrackingApiTest, EachUploadAcceptsOnlyItsOwnSuccessCodes)
{
    test_support::BackendRoutes routes(test_support::backendStandIn());
    const GameTimePoint end{std::chrono::seconds(1700000000)};
    // The name serves the failure text only; the route says which scripted answer the call will
    // meet.
    struct Row {
        std::string name;
        std::string route;
        std::function<void()> call;
        std::vector<int> accepted;
    };
    // The release keys follow the platform rules: the session upload takes a qov release and the
    // other two must not, or they would throw before sending and never meet the scripted status.
    // The calls capture by reference, so they are valid only inside this test.
    const std::vector<Row> rows = {
        {"session",
         "storeSession",
         [&] { m_api.increaseTotalPlayTime(GameReleaseKey("qov_12"), std::chrono::minutes(3), end); },
         {201, 204}},
        {"total",
         "storeGameTime",
         [&] { m_api.setTotalPlayTime(GameReleaseKey("steam_4"), std::chrono::minutes(3), end); },
         {201, 204}},
        {"touch", "touchRelease", [&] { m_api.touchRelease(GameReleaseKey("steam_4"), end); }, {201}},
    };
    for (const Row& row : rows) {
        // The 500 has to stay last. The rows share one client, and a server error makes a client
        // hold back later requests of that path; here no further request follows on the same
        // route.
        for (const int code : {200, 201, 204, 500}) {
            routes.answer(row.route, code, "answer");
            const bool accepted = std::find(row.accepted.begin(), row.accepted.end(), code) != row.accepted.end();
            if (accepted) {
                EXPECT_NO_THROW(row.call()) << row.name << " " << code;
            } else {
                // Accepted codes differ by upload: a 204 is fine for a session but makes a touch
                // throw.
                EXPECT_THAT(row.call, testing::ThrowsMessage<error_handling::TracedError>(testing::AllOf(
                                          testing::HasSubstr("'" + std::to_string(code) + "'"),
                                          // A 204 answer has no body.
                                          testing::HasSubstr(code == 204 ? "Response content is:\n"
                                                                         : "Response content is:\nanswer"))))
                    << row.name << " " << code;
            }
        }
    }
    const auto sessions = routes.requestsOf("storeSession");
    ASSERT_FALSE(sessions.empty());
    // The first recorded session was answered with a 200 and refused, yet its body counts, since
    // it was built before the answer was known. Three minutes appear as the number 3, and the end
    // time as seconds since the epoch.
    EXPECT_EQ(sessions[0].body, R"({"session_date":1700000000,"time":3})");
    EXPECT_EQ(sessions[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(routes.requestsOf("storeGameTime").empty());
    const auto touches = routes.requestsOf("touchRelease");
    ASSERT_FALSE(touches.empty());
    EXPECT_EQ(touches[0].body, R"({"date_touched":1700000000})");
}

// Adding to the total is allowed for qov and generic releases only, while setting the total and
// touching are refused for qov. Each call here breaks its rule.
TEST_F(GameTimeTrackingApiTest, PlatformRulesAreCheckedBeforeAnyRequest)
{
    const GameTimePoint end{std::chrono::seconds(1)};
    EXPECT_THAT([&] { m_api.increaseTotalPlayTime(GameReleaseKey("steam_4"), std::chrono::minutes(1), end); },
                testing::ThrowsMessage<error_handling::TracedError>(testing::HasSubstr(
                    "Attempted to increase for platform steam.Total play time increase is only allowed for QOV and "
                    "Generic games.")));
    EXPECT_THAT([&] { m_api.setTotalPlayTime(GameReleaseKey("qov_4"), std::chrono::minutes(1), end); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Attempted to store total play time for QOV game which is not allowed.")));
    EXPECT_THAT([&] { m_api.touchRelease(GameReleaseKey("qov_4"), end); },
                testing::ThrowsMessage<error_handling::TracedError>(
                    testing::HasSubstr("Attempted to touch GamePlay for QOV game which is not allowed.")));
    // An empty record shows that the rules are applied ahead of sending, so a refused call changes
    // nothing on the backend.
    EXPECT_TRUE(test_support::backendStandIn().requests().empty());
    // With no end time the date is left out of the body, which then holds the minutes alone.
    const http::HttpRequest withoutEnd = http_request::storeGameTimeRequest(
        GameReleaseKey("steam_4"), 31, std::chrono::minutes(9), fundamentals::nullOpt);
    EXPECT_EQ(withoutEnd.content.toStdString(), R"({"minutes_played":9})");
    EXPECT_EQ(withoutEnd.priority, http::HttpRequest::Priority::High);
}

// One bad element does not lose the others. Of the three here, the second has text where a number
// belongs and the third is no object, so one entry and two log lines remain.
TEST_F(GameTimeTrackingApiTest, PerPlatformSumsSkipUnreadableElements)
{
    Poco::JSON::Parser parser;
    const auto object = parser
                            .parse(R"({"bucket": 86400, "time_sums": [{"game_time": 5, "platform": "steam"}, )"
                                   R"({"game_time": "many", "platform": "epic"}, 7]})")
                            .extract<Poco::JSON::Object::Ptr>();
    service_library::LogCapture log;
    const auto entries = GameTimeTrackingSumEntry::fromPerPlatformJson(*object);
    // The bucket stands once, outside the list, and is copied into the entry: 5 for steam with
    // bucket 86400.
    EXPECT_EQ(entries, (std::vector<GameTimeTrackingSumEntry>{{5, fundamentals::SupportedPlatform("steam"), 86400}}));
    EXPECT_EQ(log.count("Failed to extract game times for platform. Error: "), 2U);
    // A single sum carries no platform, and the entry says Unknown instead of throwing.
    EXPECT_EQ(GameTimeTrackingSumEntry::fromJson(
                  *parser.parse(R"({"time_sum": 4, "bucket": 2})").extract<Poco::JSON::Object::Ptr>())
                  .platform,
              fundamentals::known_platform::Unknown);
    // An empty object gives a default entry, so a caller cannot tell missing data from default
    // data by an exception.
    EXPECT_EQ(GameTouchEntry::fromJson(Poco::JSON::Object()), GameTouchEntry{});
}

}  // namespace
}  // namespace tolvan::backend_apis
