#include "external_platforms/internals/ExternalAccountsSynchronizer.h"

#include "authentication/OnlineStateMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "external_platform_actions/AccountLinkActions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"
#include "test_support/RecordedActions.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::FriendInfo;
using fundamentals::SupportedPlatform;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

// User 31 signed in, the backend's external-accounts paths on the stand-in answering as scripted
// (200 "{}" until then), a real executor whose consumers the test thread runs, a main database
// file, the report stand-in, and a manual clock for the disconnect waits (its intervals short, so
// a wait's end follows the clock the test moves).
class ExternalAccountsSynchronizerTest : public test_support::MainDatabaseTest {
protected:
    ExternalAccountsSynchronizerTest()
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
        // The change of the online state is announced on the bus: delivered before the synchroniser
        // exists, it asks for nothing.
        communication::ClientMonitorRegistry::Instance().serviceCalls();
        for (const std::string path : {"/users/31/platform_login_sessions", "/users/31/platform_login_sessions/steam",
                                       "/users/31/platforms/steam/external_friends"}) {
            m_paths.push_back(path);
            test_support::backendStandIn().on(path, [this, path](const RecordedRequest& request) {
                std::function<void()> hook;
                ScriptedResponse response = ScriptedResponse::json(200, "{}");
                {
                    const std::lock_guard lock(m_mutex);
                    m_requests.push_back(request);
                    const auto scripted = m_answers.find(request.method + " " + path);
                    if (scripted != m_answers.end()) {
                        response = scripted->second;
                    }
                    hook = m_onRequest;
                }
                if (hook) {
                    hook();
                }
                return response;
            });
        }
    }
    ~ExternalAccountsSynchronizerTest() override
    {
        // The operations refer to the synchroniser: none outlives it.
        m_executor.shutdown();
        m_synchronizer.reset();
        for (const auto& path : m_paths) {
            test_support::backendStandIn().off(path);
        }
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    void answer(const std::string& methodAndPath, int status, const std::string& body)
    {
        const std::lock_guard lock(m_mutex);
        m_answers.insert_or_assign(methodAndPath, ScriptedResponse::json(status, body));
    }
    void onRequest(std::function<void()> hook)
    {
        const std::lock_guard lock(m_mutex);
        m_onRequest = std::move(hook);
    }
    std::vector<RecordedRequest> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    ExternalAccountsSynchronizer& synchronizer()
    {
        if (!m_synchronizer) {
            m_synchronizer = std::make_unique<ExternalAccountsSynchronizer>(
                m_sender, m_executor,
                ExternalAccountsWaits{&m_clock, std::chrono::milliseconds(1), std::chrono::seconds(10),
                                      std::chrono::milliseconds(1), std::chrono::seconds(50)});
        }
        return *m_synchronizer;
    }
    void publish(std::unique_ptr<communication::Action> action)
    {
        (void)synchronizer();
        m_publisher.publishAction(std::move(action));
    }
    // Runs the executor's consumers and delivers the bus on the test thread until the state holds.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            m_executor.runConsumers(std::chrono::milliseconds(1));
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            std::this_thread::yield();
        }
        return true;
    }
    // Runs until the executor has nothing left and the bus is empty.
    void settle()
    {
        for (int round = 0; round < 50; ++round) {
            m_executor.runConsumers(std::chrono::milliseconds(20));
            communication::ClientMonitorRegistry::Instance().serviceCalls();
        }
    }

    static PlatformLoginLinkAccountAction linkOf(const std::string& platform, bool silent)
    {
        return PlatformLoginLinkAccountAction(
            ExternalUserId(SupportedPlatform(platform), "9"),
            external_platforms_fundamentals::PluginId(SupportedPlatform(platform), "g"), std::string("A"),
            PlatformLoginLinkAccountAction::AlreadyLoggedIn(false),
            PlatformLoginLinkAccountAction::IsSilentLogin(silent));
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    http::internals::ThreadedHttpClient m_client{fundamentals::stdChronoClock,
                                                 std::string("TolvanTest/1.0"),
                                                 0,
                                                 fundamentals::nullOpt,
                                                 fundamentals::PauseSignal::nonPauseable_,
                                                 fundamentals::nullOpt,
                                                 2};
    test_support::PlainAuthenticatedSender m_sender{
        m_client.selectSender(http::HttpRequest::Type::Normal),
        test_support::PlainAuthenticatedSender::SignedIn{31, "store-token"}};
    test_support::ManualSteadyClock m_clock;
    scheduling::OperationExecutor m_executor{"ExternalAccountsSynchronizerTest", 4};
    test_support::RecordedActions m_actions;
    communication::ActionPublisher m_publisher;
    service_library::LogCapture m_log;
    std::unique_ptr<ExternalAccountsSynchronizer> m_synchronizer;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::map<std::string, ScriptedResponse> m_answers;
    std::vector<RecordedRequest> m_requests;
    std::function<void()> m_onRequest;
};

TEST_F(ExternalAccountsSynchronizerTest, AConflictingLinkNamesBothAccountsAndAFailedOneOnlyFails)
{
    answer("PUT /users/31/platform_login_sessions/steam", 409, R"({"error":"conflict"})");
    answer("GET /users/31/platform_login_sessions/steam", 200,
           R"({"platform":"steam","external_user_id":"7","login_date":5,"username":"B","trusted":false})");
    publish(std::make_unique<PlatformLoginLinkAccountAction>(linkOf("steam", false)));
    ASSERT_TRUE(pumpUntil([this] { return !m_actions.of<ExternalAccountConflictAction>().empty(); }));
    ASSERT_EQ(m_actions.of<LinkAccountFailedAction>().size(), 1U);
    EXPECT_EQ(fmt::format("{}", m_actions.of<LinkAccountFailedAction>()[0]->externalUserAttemptedLink()), "u/steam_9");
    const auto* conflict = m_actions.of<ExternalAccountConflictAction>()[0];
    EXPECT_EQ(conflict->attemptedExternalUserName(), fundamentals::Optional<std::string>("A"));
    EXPECT_EQ(conflict->linkedExternalUserName(), fundamentals::Optional<std::string>("B"));
    EXPECT_TRUE(m_log.contains("Trying to link account 'A' for platform 'steam', but different account has already "
                               "been linked 'B'."));
    EXPECT_TRUE(m_actions.of<ShowLoginSuccessAction>().empty());

    answer("PUT /users/31/platform_login_sessions/steam", 500, R"({"error":"down"})");
    // A server error holds back later requests of its path in the client that received it: the
    // 500 comes last here.
    publish(std::make_unique<PlatformLoginLinkAccountAction>(linkOf("steam", false)));
    ASSERT_TRUE(pumpUntil([this] { return m_actions.of<LinkAccountFailedAction>().size() == 2; }));
    EXPECT_EQ(m_actions.of<ExternalAccountConflictAction>().size(), 1U);
    EXPECT_TRUE(m_log.contains("Failed linking accounts for u/steam_9: "));
}

TEST_F(ExternalAccountsSynchronizerTest, ALinkThatSucceedsOrThatTheBackendHoldsPublishesTheSuccess)
{
    publish(std::make_unique<PlatformLoginLinkAccountAction>(linkOf("epic", false)));
    publish(std::make_unique<PlatformLoginLinkAccountAction>(linkOf("epic", true)));
    ASSERT_TRUE(pumpUntil([this] { return m_actions.of<ImportExternalUserDetailsAction>().size() == 2; }));
    EXPECT_EQ(m_actions.of<ShowLoginSuccessAction>().size(), 2U);
    EXPECT_EQ(m_actions.of<PluginConnectedMetricsAction>().size(), 1U);
    EXPECT_TRUE(requests().empty());

    publish(std::make_unique<PlatformLoginLinkAccountAction>(linkOf("steam", true)));
    ASSERT_TRUE(pumpUntil([this] { return m_actions.of<ImportExternalUserDetailsAction>().size() == 3; }));
    EXPECT_TRUE(m_log.contains("Linked external account u/steam_9. Was silent login: true."));
    ASSERT_EQ(requests().size(), 1U);
    EXPECT_EQ(requests()[0].method, "PUT");
    EXPECT_THAT(requests()[0].body, testing::HasSubstr(R"("external_user_id":"9")"));
    EXPECT_EQ(m_actions.of<PluginConnectedMetricsAction>().size(), 1U);
}

TEST_F(ExternalAccountsSynchronizerTest, ADisconnectIsMarkedUntilThePushedConfirmationIsAwaited)
{
    publish(std::make_unique<DisconnectPlatformAction>(SupportedPlatform("steam")));
    ASSERT_TRUE(pumpUntil([this] { return !m_actions.of<DisconnectPlatformRequestSucceededAction>().empty(); }));
    EXPECT_TRUE(synchronizer().isPlatformDuringDisconnect(SupportedPlatform("steam")));
    EXPECT_EQ(m_actions.of<DisconnectPlatformAwaitAction>().size(), 1U);
    EXPECT_EQ(requests().at(0).method, "DELETE");

    publish(std::make_unique<ExternalAccountDisconnectedAction>(SupportedPlatform("steam")));
    ASSERT_TRUE(pumpUntil([this] { return !synchronizer().isPlatformDuringDisconnect(SupportedPlatform("steam")); }));
    EXPECT_TRUE(m_log.contains("Successfully deleted connected external steam account for user 31."));
    EXPECT_TRUE(m_actions.of<FallbackDisconnectPlatformAction>().empty());
}

TEST_F(ExternalAccountsSynchronizerTest, AnAccountTheBackendKeepsListingIsReportedAndStaysMarked)
{
    answer("GET /users/31/platform_login_sessions/steam", 200,
           R"({"platform":"steam","external_user_id":"9","login_date":5,"trusted":false})");
    // Each poll of the backend finds the account while five seconds pass.
    std::atomic<int> polls{0};
    onRequest([this, &polls] {
        if (!requests().empty() && requests().back().method == "GET") {
            ++polls;
            m_clock.advance(std::chrono::seconds(5));
        }
    });
    publish(std::make_unique<DisconnectPlatformAction>(SupportedPlatform("steam")));
    ASSERT_TRUE(pumpUntil([this] { return !m_actions.of<DisconnectPlatformAwaitAction>().empty(); }));
    // No confirmation is pushed: the wait for it ends once ten seconds have passed.
    ASSERT_TRUE(pumpUntil([this] {
        if (m_actions.of<FallbackDisconnectPlatformAction>().empty()) {
            m_clock.advance(std::chrono::seconds(1));
            return false;
        }
        return true;
    }));
    EXPECT_TRUE(m_log.contains("Failed receiving confirmation of connected external steam account deletion for user "
                               "31: "));
    ASSERT_TRUE(pumpUntil([this] { return m_reports->typedReports().size() == 1; }));
    EXPECT_EQ(m_actions.of<FallbackDisconnectPlatformAction>().size(), 1U);
    EXPECT_EQ(polls.load(), 10);
    ASSERT_EQ(m_reports->reports().size(), 1U);
    EXPECT_EQ(m_reports->reports()[0].type(), "External-Account-Disconnect-Failure");
    EXPECT_EQ(m_reports->reports()[0].properties().at("platform"), "steam");
    EXPECT_EQ(m_reports->typedReports()[0].subtype(), "external_account_disconnect_failed");
    EXPECT_EQ(m_reports->typedReports()[0].properties().at("platform"), "steam");
    EXPECT_TRUE(synchronizer().isPlatformDuringDisconnect(SupportedPlatform("steam")));
    EXPECT_TRUE(m_log.contains("Failed polling External Accounts backend for disconnection status of platform steam "
                               "for user 31: "));
}

TEST_F(ExternalAccountsSynchronizerTest, AFailedDeletionLeavesThePlatformUnmarked)
{
    answer("DELETE /users/31/platform_login_sessions/steam", 403, R"({"error":"no"})");
    publish(std::make_unique<DisconnectPlatformAction>(SupportedPlatform("steam")));
    ASSERT_TRUE(pumpUntil([this] { return !m_actions.of<DisconnectPlatformRequestFailedAction>().empty(); }));
    EXPECT_FALSE(synchronizer().isPlatformDuringDisconnect(SupportedPlatform("steam")));
    EXPECT_TRUE(m_actions.of<DisconnectPlatformAwaitAction>().empty());
}

TEST_F(ExternalAccountsSynchronizerTest, FriendsAreSentOnceUntilTheyChangeAndNeverBeforeSignIn)
{
    const FriendInfo one{ExternalUserId(SupportedPlatform("steam"), "1"), "one", {}, {}};
    const FriendInfo two{ExternalUserId(SupportedPlatform("steam"), "2"), "two", {}, {}};
    const FriendInfo three{ExternalUserId(SupportedPlatform("steam"), "3"), "three", {}, {}};
    publish(std::make_unique<ExternalFriendsRetrievedAction>(SupportedPlatform("steam"),
                                                             std::vector<FriendInfo>{one, two}));
    ASSERT_TRUE(pumpUntil([this] { return m_log.contains("Successfully uploaded 2 external friends from 'steam'"); }));
    publish(std::make_unique<ExternalFriendsRetrievedAction>(SupportedPlatform("steam"),
                                                             std::vector<FriendInfo>{two, one}));
    publish(std::make_unique<ExternalFriendsRetrievedAction>(SupportedPlatform("steam"),
                                                             std::vector<FriendInfo>{two, three}));
    ASSERT_TRUE(pumpUntil([this] { return m_log.count("Successfully uploaded 2 external friends") == 2; }));
    EXPECT_EQ(m_log.count("Request to set external friends will not be sent as friends info didn't change for "
                          "platform steam."),
              1U);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].body, R"([{"external_user_id":"1"},{"external_user_id":"2"}])");
    EXPECT_EQ(sent[1].body, R"([{"external_user_id":"2"},{"external_user_id":"3"}])");

    test_support::PlainAuthenticatedSender signedOut(m_client.selectSender(http::HttpRequest::Type::Normal), 31);
    scheduling::OperationExecutor executor("signed out", 1);
    {
        ExternalAccountsSynchronizer outside(signedOut, executor);
        outside.visit(ExternalFriendsRetrievedAction(SupportedPlatform("steam"), std::vector<FriendInfo>{one}));
        executor.shutdown();
    }
    EXPECT_TRUE(m_log.contains("external-accounts request should not be sent before any login action."));
    EXPECT_EQ(requests().size(), 2U);
}

TEST_F(ExternalAccountsSynchronizerTest, AccountsAreStoredAndPublishedAndTheStoredOnesServeWhenTheBackendFails)
{
    answer("GET /users/31/platform_login_sessions", 200,
           R"({"items":[{"platform":"steam","external_user_id":"9","login_date":1700000000,"username":"A",)"
           R"("trusted":true,"auth_data":"tok-secret-9"}]})");
    publish(std::make_unique<communication::QovAuthenticationSuccessAction>());
    ASSERT_TRUE(pumpUntil([this] { return !m_actions.of<ExternalAccountsUpdatedAction>().empty(); }));
    ASSERT_EQ(m_actions.of<ExternalAccountsUpdatedAction>()[0]->accounts().size(), 1U);
    EXPECT_EQ(rows("SELECT externalPlatform, externalUserId FROM ExternalAccounts WHERE userId = 31"),
              std::vector<std::string>{"steam|9"});
    EXPECT_TRUE(m_log.contains("Successfully cached 1 external accounts data in the database."));

    answer("GET /users/31/platform_login_sessions", 200, "not json");
    synchronizer().retrieveAndCachePlatformsConnectionStatus();
    ASSERT_TRUE(pumpUntil([this] { return m_actions.of<ExternalAccountsUpdatedAction>().size() == 2; }));
    EXPECT_TRUE(test_support::loggedAt(
        m_log, service_library::Logger::PriorityError,
        "Failed to retrieve and cache external accounts for user '31', will use cached one only. Error: "));
    const auto stored = m_actions.of<ExternalAccountsUpdatedAction>()[1]->accounts();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(fmt::format("{}", stored[0].externalUserId()), "u/steam_9");
    for (const auto& line : m_log.lines()) {
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("tok-secret-9")));
    }

    // Offline, nothing is asked and nothing written.
    const auto asked = requests().size();
    authentication::OnlineStateMonitor::Instance().initialize(true);
    synchronizer().retrieveAndCachePlatformsConnectionStatus();
    ASSERT_TRUE(pumpUntil([this] { return m_actions.of<ExternalAccountsUpdatedAction>().size() == 3; }));
    EXPECT_TRUE(m_actions.of<ExternalAccountsUpdatedAction>()[2]->accounts().empty());
    EXPECT_EQ(requests().size(), asked);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ExternalAccounts"), std::vector<std::string>{"1"});
}

TEST_F(ExternalAccountsSynchronizerTest, TheUsersDataAndNameReachTheBackendExceptForBackendHeldPlatforms)
{
    publish(std::make_unique<ExternalPlatformUserDataRetrievedAction>(
        SupportedPlatform("epic"), ExternalUserId(SupportedPlatform("epic"), "e"), std::string("E")));
    publish(std::make_unique<ExternalPlatformUserDataRetrievedAction>(SupportedPlatform("steam"), fundamentals::nullOpt,
                                                                      std::string("S")));
    publish(std::make_unique<ExternalUsernameChangedAction>(SupportedPlatform("epic"), "E2"));
    publish(std::make_unique<ExternalPlatformUserDataRetrievedAction>(
        SupportedPlatform("steam"), ExternalUserId(SupportedPlatform("steam"), "9"), std::string("S")));
    ASSERT_TRUE(pumpUntil([this] {
        return m_log.contains("Successfully uploaded external account payload for platform 'steam', user u/steam_9.");
    }));
    publish(std::make_unique<ExternalUsernameChangedAction>(SupportedPlatform("steam"), "S \"2\""));
    ASSERT_TRUE(pumpUntil([this] { return m_log.contains("Updated external username S \"2\" for platform steam."); }));
    // Signing in may have asked for the account list meanwhile: only the platform's own path counts.
    std::vector<RecordedRequest> sent;
    for (const auto& request : requests()) {
        if (request.path == "/users/31/platform_login_sessions/steam") {
            sent.push_back(request);
        }
    }
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_THAT(sent[0].body, testing::HasSubstr(R"("username":"S")"));
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].target, "/users/31/platform_login_sessions/steam");
    EXPECT_EQ(sent[1].body, R"({"username":"S \"2\""})");
    EXPECT_TRUE(
        m_log.contains("Platform epic authenticates via backend. External user data will be stored by backend."));
    EXPECT_TRUE(
        m_log.contains("Platform epic authenticates via backend. External user data changes are stored via backend."));

    answer("POST /users/31/platform_login_sessions/steam", 400, R"({"error":"bad"})");
    publish(std::make_unique<ExternalUsernameChangedAction>(SupportedPlatform("steam"), "S3"));
    ASSERT_TRUE(pumpUntil([this] { return m_log.contains("Failed to update username for platform steam. Error: "); }));
}

// A request the client's stop refuses is no failure of the backend's: each piece of work says in
// an Info line what is left undone, and no Error line is made.
TEST_F(ExternalAccountsSynchronizerTest, WorkTheStopRefusesIsNotDoneWithoutAnError)
{
    const SupportedPlatform steam("steam");
    const ExternalUserId user(steam, "9");
    struct Row {
        std::function<void()> ask;
        std::string notDone;
    };
    const std::vector<Row> rows{
        {[this] { publish(std::make_unique<PlatformLoginLinkAccountAction>(linkOf("steam", false))); },
         "The account u/steam_9 is not linked: the client stops ("},
        {[&] { publish(std::make_unique<DisconnectPlatformAction>(steam)); },
         "The deletion of the connected external steam account of user 31 is not requested: the client stops ("},
        {[&] { publish(std::make_unique<FallbackDisconnectPlatformAction>(steam)); },
         "The disconnection status of platform steam for user 31 is not polled: the client stops ("},
        {[&] { publish(std::make_unique<ExternalPlatformUserDataRetrievedAction>(steam, user, std::string("S"))); },
         "The external account payload for platform 'steam', user u/steam_9 is not uploaded: the client stops ("},
        {[&] {
             publish(std::make_unique<ExternalFriendsRetrievedAction>(steam,
                                                                      std::vector<FriendInfo>{{user, "one", {}, {}}}));
         },
         "The external friends of platform steam are not uploaded: the client stops ("},
        {[&] { publish(std::make_unique<ExternalUsernameChangedAction>(steam, "S2")); },
         "The username for platform steam is not updated: the client stops ("},
        {[this] { synchronizer().retrieveAndCachePlatformsConnectionStatus(); },
         "The external accounts of user '31' are not retrieved; the cached ones serve: the client stops ("},
    };
    m_sender.abortAllRequests();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notDone);
        row.ask();
        ASSERT_TRUE(pumpUntil([this, &row] { return m_log.contains(row.notDone); }));
    }
    EXPECT_EQ(test_support::linesAt(m_log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_TRUE(requests().empty());
}

// The wait for the deletion's confirmation is no request: the stop ends it by the abort of its
// operation, which is no failure to confirm; no Error line is made and no polling follows.
TEST_F(ExternalAccountsSynchronizerTest, AConfirmationWaitTheStopAbortsEndsWithoutAnError)
{
    const SupportedPlatform steam("steam");
    publish(std::make_unique<DisconnectPlatformAction>(steam));
    ASSERT_TRUE(pumpUntil([this] { return !m_actions.of<DisconnectPlatformAwaitAction>().empty(); }));
    ASSERT_TRUE(pumpUntil([this] { return m_executor.executingCount() == 1; }));
    m_sender.abortAllRequests();
    m_executor.shutdown();
    settle();
    EXPECT_EQ(test_support::linesAt(m_log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_TRUE(m_actions.of<FallbackDisconnectPlatformAction>().empty());
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
