#include "user_library/ActivityRequestScheduler.h"

#include "authentication/OnlineStateMonitor.h"
#include "communication/Actions.h"
#include "fundamentals/Constants.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"
#include "user_library/ActivityFeedActions.h"
#include "user_library/tests/LibrarySynchronizerTestSupport.h"
#include "website_data/FriendsRecentPlaySessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using test_support::BackendRoutes;
using Reason = ActivityFeedResponse::Reason;
using Seconds = std::chrono::seconds;

// What the scheduler answered on the bus.
class ActivityAnswers : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    void handleAction(const communication::Action& action) override { action.execute(*this); }
    using communication::ActionVisitor::visit;
    void visit(const ActivityFeedRetrievedAction& action) override { feeds.push_back(action.response()); }
    void visit(const FriendsRecentPlaySessionsRetrievedAction& action) override
    {
        sessions.push_back(action.friendsRecentPlaySessions());
    }
    void visit(const communication::SendCommandErrorMessageAction& action) override
    {
        errors.push_back(action.requestedCommand() + " " + action.requestedArguments().text() + ": " + action.error());
    }

    std::vector<ActivityFeedResponse> feeds;
    std::vector<std::string> sessions;
    std::vector<std::string> errors;
};

// A real main database, the backend stand-in, the client core's "Generic runner", the bus pumped on
// the test's thread, a system clock the test sets and the client online.
class ActivityRequestSchedulerTest : public testing_support::LibrarySynchronizerTest {
protected:
    ActivityRequestSchedulerTest()
    {
        m_clock.set(std::chrono::system_clock::time_point(Seconds(1700000000)));
        setOnline(true);
        m_database->release();
    }
    ~ActivityRequestSchedulerTest() override
    {
        std::filesystem::remove(fundamentals::constants::globalConfigurationFilePath);
        setOnline(true);
        m_database->reacquire();
    }

    static void setOnline(bool online)
    {
        auto& monitor = authentication::OnlineStateMonitor::Instance();
        monitor.initialize(online);
        if (online) {
            monitor.handleAction(communication::InternetConnectivityChangedAction(true, 0));
        }
    }

    static void writeMaxAge(long long seconds)
    {
        const std::filesystem::path file(fundamentals::constants::globalConfigurationFilePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << "{\"friendsRecentPlaySessionsCacheMaxAge\": " << seconds << "}";
    }

    void storeSessions(const website_data::FriendsRecentPlaySessions& sessions)
    {
        m_database->reacquire();
        execute("DELETE FROM FriendsRecentPlaySessions");
        session() << sessions;
        m_database->release();
    }

    std::vector<std::string> storedSessions()
    {
        m_database->reacquire();
        auto stored = committedRows(
            "SELECT userId, content, STRFTIME('%s', createdAt) FROM FriendsRecentPlaySessions ORDER BY userId");
        m_database->release();
        return stored;
    }

    test_support::ManualSystemClock m_clock;
    ActivityAnswers m_answers;
    ActivityRequestScheduler m_scheduler{m_client.sender(), m_executor, m_clock};
    const GameReleaseKey m_key{BackendRoutes::releaseKey};
};

TEST_F(ActivityRequestSchedulerTest, EveryFeedRequestIsAnsweredOnceWithHowItEnded)
{
    struct Row {
        const char* name;
        Optional<std::string> lastPostId;
        int status;
        ActivityFeedResponse expected;
        std::string query;
        std::string line;
    };
    const std::string body = BackendRoutes::defaultBody("activityFeed");
    const std::vector<Row> rows = {
        {"the page after a post", std::string("p9"), 200,
         ActivityFeedResponse(Reason::Success, m_key, http::HttpStatusCode::Ok, body), "after=p9",
         "Retrieved activity feed for GRK 'steam_4'."},
        {"the first page", fundamentals::nullOpt, 200,
         ActivityFeedResponse(Reason::Success, m_key, http::HttpStatusCode::Ok, body), "",
         "Retrieved activity feed for GRK 'steam_4'."},
        {"an unknown game", fundamentals::nullOpt, 404,
         ActivityFeedResponse(Reason::Unknown, m_key, http::HttpStatusCode::NotFound), "",
         "Failed to retrieve activity feed for GRK 'steam_4', reason Unknown, backend response \"no content\"."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_routes.answer("activityFeed", row.status, row.status == 200 ? body : "gone");
        service_library::LogCapture log(8, {testing_support::operationExecutorLogChannel});
        m_answers.feeds.clear();
        deliver(RetrieveActivityFeedAction(m_key, row.lastPostId));
        ASSERT_EQ(m_answers.feeds.size(), 1U);
        EXPECT_EQ(m_answers.feeds.front(), row.expected);
        EXPECT_EQ(m_routes.requestsOf("activityFeed").back().query, row.query);
        EXPECT_TRUE(log.contains("Trying to retrieve activity feed for steam_4."));
        EXPECT_TRUE(log.contains("Starting to retrieve activity feed for 'steam_4'."));
        EXPECT_EQ(log.count(row.line), 1U);
    }
    EXPECT_EQ(m_routes.hits("activityFeed"), rows.size());
}

TEST_F(ActivityRequestSchedulerTest, NoGameOfflineAFailedLookupAndALostAnswerSendNoOrNoUsableRequest)
{
    struct Row {
        const char* name;
        std::function<void()> arrange;
        ActivityFeedResponse expected;
        std::size_t feedRequests;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"no games-database game", [this] { m_routes.answer("gamesDbExternalRelease", 404, "{}"); },
         ActivityFeedResponse(Reason::UnknownGameReleaseKey, m_key), 0,
         "Failed to retrieve activity feed for GRK 'steam_4', reason UnknownGameReleaseKey, backend response "
         "\"no content\"."},
        {"offline", [] { setOnline(false); }, ActivityFeedResponse(Reason::Aborted, m_key), 0,
         "reason Aborted, backend response \"no content\"."},
        {"a games-database game without id",
         [this] {
             m_routes.answer("gamesDbExternalRelease", 200,
                             R"({"platform_id": "steam", "external_id": "4", "game": {"title": {"*": "Four"}}})");
         },
         ActivityFeedResponse(Reason::Unknown, m_key), 0,
         "Failed to retrieve activity feed for GRK 'steam_4', error: Obtained GameRelease for grk steam_4 which "
         "doesn't contain game backend id."},
        {"a connection reset before any answer",
         [] {
             test_support::backendStandIn().on("/api/v1/activities/users/31/games/g1",
                                               [](const test_support::RecordedRequest&) {
                                                   test_support::ScriptedResponse response;
                                                   response.fault = test_support::TransportFault::ConnectionReset;
                                                   return response;
                                               });
         },
         ActivityFeedResponse(Reason::Timeout, m_key), 1, "reason Timeout, backend response \"no content\"."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_routes.restore();
        setOnline(true);
        row.arrange();
        const std::size_t before =
            m_routes.hits("activityFeed") + test_support::backendStandIn().hits("/api/v1/activities/users/31/games/g1");
        service_library::LogCapture log;
        m_answers.feeds.clear();
        deliver(RetrieveActivityFeedAction(m_key, fundamentals::nullOpt));
        ASSERT_EQ(m_answers.feeds.size(), 1U);
        EXPECT_EQ(m_answers.feeds.front(), row.expected);
        // The network layer may send a request again on a fresh connection after a reset.
        const std::size_t sent = test_support::backendStandIn().hits("/api/v1/activities/users/31/games/g1") +
                                 m_routes.hits("activityFeed") - before;
        EXPECT_EQ(sent > 0, row.feedRequests > 0) << sent;
        EXPECT_EQ(log.count(row.line), 1U);
    }
    // Offline, not even the games database was asked.
    EXPECT_EQ(m_routes.hits("gamesDbExternalRelease"), 3U);
}

TEST_F(ActivityRequestSchedulerTest, FriendsSessionsComeFromTheCacheWhileItIsFreshAndReplaceItOnceStale)
{
    struct Row {
        const char* name;
        long long maxAge;
        // Empty: no cached row.
        Optional<long long> rowAge;
        bool fetched;
    };
    const std::vector<Row> rows = {
        {"younger than the maximum", 900, 899LL, false}, {"exactly the maximum", 900, 900LL, false},
        {"older than the maximum", 900, 901LL, true},    {"no maximum", 0, 86400LL * 365, false},
        {"created in the future", 900, -60LL, true},     {"nothing cached", 900, fundamentals::nullOpt, true},
    };
    const std::string now = "1700000000";
    const std::string fetched = BackendRoutes::defaultBody("friendsRecentlyPlayed");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeMaxAge(row.maxAge);
        if (row.rowAge.hasValue()) {
            storeSessions(website_data::FriendsRecentPlaySessions(
                BackendRoutes::userId, "cached",
                website_data::FriendsRecentPlaySessions::TimePoint(Seconds(1700000000 - *row.rowAge))));
        } else {
            storeSessions(website_data::FriendsRecentPlaySessions(7, "another user's", {}));
        }
        const std::size_t before = m_routes.hits("friendsRecentlyPlayed");
        m_answers.sessions.clear();
        service_library::LogCapture log;
        deliver(communication::RetrieveFriendsRecentPlaySessionsAction());
        EXPECT_EQ(m_routes.hits("friendsRecentlyPlayed") - before, row.fetched ? 1U : 0U);
        EXPECT_EQ(m_answers.sessions, std::vector<std::string>{row.fetched ? fetched : "cached"});
        EXPECT_TRUE(log.contains("Retrieved friends' recent play sessions for user 31."));
        const std::vector<std::string> stored = storedSessions();
        ASSERT_FALSE(stored.empty());
        if (row.fetched) {
            EXPECT_EQ(stored.back(), "31|" + fetched + "|" + now);
        } else {
            EXPECT_EQ(stored.back(), "31|cached|" + std::to_string(1700000000 - *row.rowAge));
        }
    }
    EXPECT_TRUE(m_answers.errors.empty());
}

TEST_F(ActivityRequestSchedulerTest, AFailedFetchAnswersThePagesCommandWithAnErrorAndNobodySignedInGetsNothing)
{
    m_routes.answer("friendsRecentlyPlayed", 500, "broken");
    service_library::LogCapture log;
    deliver(communication::RetrieveFriendsRecentPlaySessionsAction());
    ASSERT_EQ(m_answers.errors.size(), 1U);
    EXPECT_EQ(m_answers.errors.front().rfind("FriendsRecentPlaySessions {}: ", 0), 0U) << m_answers.errors.front();
    EXPECT_TRUE(m_answers.sessions.empty());
    EXPECT_TRUE(log.contains("Failed to retrieve friends' recent play sessions for user 31: "));
    EXPECT_TRUE(storedSessions().empty());

    // Nobody signed in: no request, nothing published. The signed-in scheduler answers the same
    // action from a fresh cache, so that it asks nothing either.
    test_support::StandInClient signedOut;
    ActivityRequestScheduler anonymous(signedOut.sender(), m_executor, m_clock);
    storeSessions(website_data::FriendsRecentPlaySessions(BackendRoutes::userId, "cached",
                                                          std::chrono::floor<Seconds>(m_clock.now())));
    const std::size_t before = m_routes.totalHits();
    m_answers.errors.clear();
    deliver(communication::RetrieveFriendsRecentPlaySessionsAction());
    EXPECT_TRUE(log.contains("Retrieved friends' recent play sessions for user 0."));
    EXPECT_EQ(m_routes.totalHits(), before);
    EXPECT_EQ(m_answers.sessions, std::vector<std::string>{"cached"});
    EXPECT_TRUE(m_answers.errors.empty());
}

// A request the client's stop refuses is no failure of the backend's: an Info line says what is
// left undone, and no Error line is made; the pages still hear of the failure.
TEST_F(ActivityRequestSchedulerTest, ARequestTheStopRefusesIsNotDoneWithoutAnError)
{
    m_client.sender().abortAllRequests();
    service_library::LogCapture log;
    deliver(RetrieveActivityFeedAction(m_key, fundamentals::nullOpt));
    deliver(communication::RetrieveFriendsRecentPlaySessionsAction());
    EXPECT_TRUE(log.contains("The activity feed of GRK 'steam_4' is not retrieved: the client stops ("));
    EXPECT_TRUE(log.contains("The friends' recent play sessions of user 31 are not retrieved: the client stops ("));
    EXPECT_EQ(test_support::linesAt(log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(m_answers.feeds.size(), 1U);
    EXPECT_EQ(m_answers.errors.size(), 1U);
}

}  // namespace
}  // namespace tolvan::user_library
