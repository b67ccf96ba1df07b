#include "external_platforms/internals/AuthenticationController.h"

#include "communication/Actions.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/ExternalAccountsApi.h"
#include "external_platforms/ExternalAccountsUpdatedAction.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/PlatformDirtyDisconnect.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms/internals/TrustedLogin.h"
#include "external_platforms/tests/RunningPluginTest.h"
#include "http/internals/ThreadedHttpClient.h"
#include "scheduling/OperationExecutor.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LoggedLines.h"
#include "test_support/PlainAuthenticatedSender.h"

#include <QMetaMethod>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::PluginId;
using fundamentals::Optional;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using test_support::loggedAt;

// What the controller signalled, one line per signal.
struct HeardSignals {
    std::vector<std::string> lines;

    void listenTo(AuthenticationController& controller)
    {
        const auto name = [](const Optional<std::string>& value) { return value.hasValue() ? *value : "<none>"; };
        QObject::connect(&controller, &AuthenticationController::platformLoginAborted,
                         [this](const SupportedPlatform& p) { lines.push_back("aborted " + p.str()); });
        QObject::connect(&controller, &AuthenticationController::platformLoginError,
                         [this](const SupportedPlatform& p) { lines.push_back("error " + p.str()); });
        QObject::connect(&controller, &AuthenticationController::platformLoginLost,
                         [this](const SupportedPlatform& p) { lines.push_back("lost " + p.str()); });
        QObject::connect(&controller, &AuthenticationController::platformAlreadyLoggedIn,
                         [this, name](const SupportedPlatform& p, const ExternalUserId& id,
                                      const Optional<std::string>& n, bool silent) {
                             lines.push_back(fmt::format("already {} {} {} {}", p.str(), id, name(n), silent));
                         });
        QObject::connect(&controller, &AuthenticationController::platformLoginSuccess,
                         [this, name](const ExternalUserId& id, const Optional<std::string>& n, bool silent) {
                             lines.push_back(fmt::format("success {} {} {}", id, name(n), silent));
                         });
        QObject::connect(&controller, &AuthenticationController::platformLoggedOut,
                         [this](const SupportedPlatform& p) { lines.push_back("loggedOut " + p.str()); });
        QObject::connect(&controller, &AuthenticationController::platformUserDataRetrieved,
                         [this, name](const SupportedPlatform& p, Optional<std::string> id, Optional<std::string> n) {
                             lines.push_back(fmt::format("userData {} {} {}", p.str(), name(id), name(n)));
                         });
    }
};

// The controller over real test plug-ins and the real plug-in manager; the backend's
// "access_token" route of user 7 on the stand-in answers as the case sets; a real executor whose
// consumers the test thread runs, as the client core's main-thread step does.
class AuthenticationControllerTest : public testing_support::RunningPluginTest {
protected:
    AuthenticationControllerTest()
    {
        m_heard.listenTo(m_controller);
        test_support::backendStandIn().on(accessTokenPath, [this](const test_support::RecordedRequest&) {
            ++m_tokenRequests;
            return test_support::ScriptedResponse::json(m_tokenStatus.load(), R"({"access_token":"fresh-secret"})");
        });
    }
    ~AuthenticationControllerTest() override
    {
        m_executor.shutdown();
        test_support::backendStandIn().off(accessTokenPath);
        PlatformDirtyDisconnect::resetReportSuppression(SupportedPlatform("steam"));
        PlatformDirtyDisconnect::resetReportSuppression(SupportedPlatform("gog"));
        PlatformDirtyDisconnect::resetReportSuppression(SupportedPlatform("epic"));
    }

    void step() override
    {
        RunningPluginTest::step();
        m_executor.runConsumers(std::chrono::milliseconds(1));
        m_controller.processData();
    }

    // A started plug-in of the platform, registered and connected to the controller.
    std::shared_ptr<external_platforms_fundamentals::PlatformInterface>
    connected(const std::string& platform, const std::vector<std::string>& script)
    {
        auto running = startAndRegister(install(platform, testing_support::startedPluginScript(platform, script)));
        if (running) {
            m_controller.connectPlatformToSignals(*running);
        }
        return running;
    }
    bool receivedCall(const std::string& platform, const std::string& text)
    {
        return received(pluginIdOf(platform)).find(text) != std::string::npos;
    }
    std::size_t reportsOf(const std::string& subtype) const
    {
        std::size_t count = 0;
        for (const auto& report : m_reports->typedReports()) {
            count += report.subtype() == subtype ? 1 : 0;
        }
        return count;
    }
    std::size_t legacyReportsOf(const std::string& type) const
    {
        std::size_t count = 0;
        for (const auto& report : m_reports->reports()) {
            count += report.type() == type ? 1 : 0;
        }
        return count;
    }
    static ExternalAccount epicAccount(bool trusted, Optional<std::string> authData)
    {
        Optional<ExternalAccount::AuthData> data;
        if (authData.hasValue()) {
            data = ExternalAccount::AuthData(*authData);
        }
        return ExternalAccount(7, ExternalUserId(SupportedPlatform("epic"), "e1"), ExternalAccount::LoginDate{},
                               std::string("EpicAnn"), data, ExternalAccount::TrustedAccount(trusted));
    }

    static constexpr const char* accessTokenPath = "/users/7/platforms/epic/access_token";
    std::atomic<int> m_tokenStatus{200};
    std::atomic<int> m_tokenRequests{0};
    http::internals::ThreadedHttpClient m_client{fundamentals::stdChronoClock,
                                                 std::string("TolvanTest/1.0"),
                                                 0,
                                                 fundamentals::nullOpt,
                                                 fundamentals::PauseSignal::nonPauseable_,
                                                 fundamentals::nullOpt,
                                                 2};
    test_support::PlainAuthenticatedSender m_sender{m_client.selectSender(http::HttpRequest::Type::Normal),
                                                    test_support::PlainAuthenticatedSender::SignedIn{7, "store-token"}};
    scheduling::OperationExecutor m_executor{"AuthenticationControllerTest", 2};
    PluginInformationProvider m_information{
        [](const SupportedPlatform& platform) -> Optional<PluginId> { return PluginId(platform, "g"); },
        [](const SupportedPlatform&) -> Optional<fundamentals::Version> { return fundamentals::Version("1.2"); }};
    AuthenticationController m_controller{m_publisher, m_platforms, m_executor, m_sender, m_information};
    HeardSignals m_heard;
};

TEST_F(AuthenticationControllerTest, ClassesAndSignalsAreThoseTheControllersConnectTo)
{
    EXPECT_STREQ(m_controller.metaObject()->className(),
                 "tolvan::external_platforms::internals::AuthenticationController");
    EXPECT_NE(m_controller.qt_metacast("FeatureController"), nullptr);
    EXPECT_EQ(m_controller.name(), "Authentication");
    const QMetaObject* meta = m_controller.metaObject();
    std::vector<std::string> methods;
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        methods.emplace_back(meta->method(index).name().toStdString());
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"platformLoginAborted", "platformLoginError", "platformLoginLost",
                                                 "platformAlreadyLoggedIn", "platformLoginSuccess", "platformLoggedOut",
                                                 "platformUserDataRetrieved"}));
}

TEST_F(AuthenticationControllerTest, ASilentStartNeedsCredentialsAndALoggedInPlatformIsOnlyReported)
{
    const auto steam =
        connected("steam", {R"({"on":"init_authentication","result":{"user_id":"4","user_name":"ann"}})"});
    ASSERT_NE(steam, nullptr);
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), true));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError,
                         "Silent login was scheduled for the 'steam' platform, but no credentials were persisted."));
    EXPECT_FALSE(m_controller.loginAttempt(SupportedPlatform("steam")).hasValue());

    // A user's login with stored credentials succeeds: the silent-login reports say so.
    storeCredentials(pluginIdOf("steam"), R"({"token":"t0kenValue"})");
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), false));
    EXPECT_TRUE(m_log.contains("Starting authentication process for 'steam' platform. Were credentials persisted - "
                               "true. SilentLogin - false. "));
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.lines.empty(); }));
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"success u/steam_4 ann false"}));
    EXPECT_EQ(reportsOf("platform_silent_login_attempt"), 1U);
    EXPECT_EQ(legacyReportsOf("External-Platform-Silent-Login-Attempt"), 1U);
    EXPECT_EQ(m_reports->typedReports().back().properties().at("plugin_silent_login_successful"), "true");
    EXPECT_TRUE(receivedCall("steam", R"("method":"init_authentication")"));

    // Logged in now: the start only reports it, with the action's flag, and calls nothing.
    const auto calls = received(pluginIdOf("steam"));
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), true));
    EXPECT_EQ(m_heard.lines.back(), "already steam u/steam_4 ann true");
    step();
    EXPECT_EQ(received(pluginIdOf("steam")), calls);
    EXPECT_FALSE(m_log.contains("t0kenValue"));
    for (const auto& report : m_reports->typedReports()) {
        for (const auto& [key, value] : report.properties()) {
            EXPECT_EQ(value.find("t0kenValue"), std::string::npos) << key;
        }
    }
}

TEST_F(AuthenticationControllerTest, ALoginStepOpensTheWindowAndItsCredentialsGoBackToThePlugin)
{
    const auto steam = connected("steam", {R"({"on":"init_authentication","result":{"next_step":"s",)"
                                           R"("auth_params":{"b":"2","a":"1"}}})",
                                           R"({"on":"pass_login_credentials","result":{"user_id":"4"}})"});
    ASSERT_NE(steam, nullptr);
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), false));
    ASSERT_TRUE(pumpUntil([&] { return !m_actions.of<ShowLoginStepAction>().empty(); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation,
                         "LoginStep 's' with params 'a:1 b:2', 0 cookies and 0 java scripts is requested for 'steam' "
                         "platform."));
    const auto* show = m_actions.of<ShowLoginStepAction>().front();
    EXPECT_EQ(show->platform(), SupportedPlatform("steam"));
    EXPECT_EQ(show->step(), "s");
    EXPECT_EQ(show->params(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_FALSE(show->shouldAddQovHeaders());

    m_controller.visit(
        PlatformLoginCredentialsAction(SupportedPlatform("steam"), "s", {{"password", "hunter2secret"}}, {}));
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.lines.empty(); }));
    EXPECT_TRUE(receivedCall("steam", R"("method":"pass_login_credentials")"));
    // Not started with stored credentials: no silent-login report.
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"success u/steam_4 <none> false"}));
    EXPECT_EQ(reportsOf("platform_silent_login_attempt"), 0U);
    EXPECT_FALSE(m_log.contains("hunter2secret"));
}

TEST_F(AuthenticationControllerTest, ALoginStartedElsewhereIsNoSilentOneAndSendsNoReport)
{
    const auto steam = connected("steam", {R"({"on":"init_authentication","result":{"user_id":"4"}})"});
    ASSERT_NE(steam, nullptr);
    storeCredentials(pluginIdOf("steam"), R"({"token":"t"})");
    steam->authentication().initAuthentication();
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.lines.empty(); }));
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"success u/steam_4 <none> false"}));
    EXPECT_TRUE(m_reports->typedReports().empty());
    EXPECT_TRUE(m_reports->reports().empty());
}

TEST_F(AuthenticationControllerTest, ASilentLoginWithExpiredCredentialsClearsThemAndIsALostLogin)
{
    const auto steam =
        connected("steam", {R"({"on":"init_authentication","error":{"code":-32000,"message":"expired"}})"});
    ASSERT_NE(steam, nullptr);
    storeCredentials(pluginIdOf("steam"), R"({"token":"old"})");
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), true));
    ASSERT_TRUE(m_controller.loginAttempt(SupportedPlatform("steam")).hasValue());
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.lines.empty(); }));
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"lost steam"}));
    EXPECT_FALSE(m_manager->hasStoredCredentials(7, pluginIdOf("steam")));
    EXPECT_FALSE(m_controller.loginAttempt(SupportedPlatform("steam")).hasValue());
    EXPECT_TRUE(m_log.contains("Login to 'steam' platform failed. Silent: true, storedCredentials: true,  Step: "));
    ASSERT_EQ(reportsOf("platform_dirty_disconnect"), 1U);
    EXPECT_EQ(m_reports->typedReports().back().properties().at("cpp_error_message"), "LoginLost");
    EXPECT_EQ(legacyReportsOf("External-Platform-Dirty-Disconnect"), 1U);
    EXPECT_EQ(reportsOf("platform_silent_login_attempt"), 0U);

    // Nothing left to log in with: the next silent start is refused.
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), true));
    EXPECT_TRUE(m_log.contains("Silent login was scheduled for the 'steam' platform, but no credentials were "
                               "persisted."));
}

TEST_F(AuthenticationControllerTest, OneDirtyDisconnectIsReportedPerPlatformAndNetworkErrorsNone)
{
    const auto steam =
        connected("steam", {R"({"on":"init_authentication","error":{"code":103,"message":"protocol"},"repeat":true})"});
    const auto gog =
        connected("gog", {R"({"on":"init_authentication","error":{"code":101,"message":"network"},"repeat":true})"});
    ASSERT_NE(steam, nullptr);
    ASSERT_NE(gog, nullptr);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), false));
        m_controller.visit(InitAuthenticationAction(SupportedPlatform("gog"), false));
        ASSERT_TRUE(pumpUntil([&] { return m_heard.lines.size() == 2U * attempt; }));
    }
    EXPECT_EQ(std::count(m_heard.lines.begin(), m_heard.lines.end(), "error steam"), 2);
    EXPECT_EQ(std::count(m_heard.lines.begin(), m_heard.lines.end(), "error gog"), 2);
    ASSERT_EQ(reportsOf("platform_dirty_disconnect"), 1U);
    EXPECT_EQ(m_reports->typedReports().back().properties().at("cpp_error_message"), "ProtocolError");
    EXPECT_EQ(m_reports->typedReports().back().properties().at("platform"), "steam");
    EXPECT_EQ(legacyReportsOf("External-Platform-Dirty-Disconnect"), 1U);
}

TEST_F(AuthenticationControllerTest, AFirstTrustedLoginOpensTheBackendWindowWithTheHeaderFlag)
{
    ASSERT_NE(connected("epic", {}), nullptr);
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("epic"), true));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError,
                         "Globally connected platforms are not yet retrieved. Cannot init authentication for "
                         "platform epic."));
    step();
    EXPECT_TRUE(m_actions.of<ShowLoginStepAction>().empty());

    m_controller.visit(ExternalAccountsUpdatedAction({}));
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("epic"), true));
    EXPECT_TRUE(m_log.contains("This is first login to 'trusted' platform epic. It will trigger login window."));
    m_controller.visit(ExternalAccountsUpdatedAction({epicAccount(false, fundamentals::nullOpt)}));
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("epic"), false));
    EXPECT_TRUE(m_log.contains("This is backend login to 'trusted' platform epic. It will trigger login window."));
    ASSERT_TRUE(pumpUntil([&] { return m_actions.of<ShowLoginStepAction>().size() == 2; }));
    for (const auto* show : m_actions.of<ShowLoginStepAction>()) {
        EXPECT_EQ(show->step(), "login_step");
        EXPECT_EQ(show->params().at("window_title"), "Login into Epic");
        EXPECT_EQ(show->params().at("window_width"), "580");
        EXPECT_EQ(show->params().at("window_height"), "750");
        EXPECT_EQ(show->params().at("start_uri"), requests::initTrustedAuthenticationRequestUri(
                                                      7, SupportedPlatform("epic"), onSuccessUri, onErrorUri));
        EXPECT_EQ(show->params().at("end_uri_regex"), trustedLoginEndUriRegex());
        EXPECT_EQ(show->params().at("error_uri_regex"), trustedLoginErrorUriRegex());
        EXPECT_TRUE(show->cookies().empty());
        EXPECT_TRUE(show->js().empty());
        EXPECT_TRUE(show->shouldAddQovHeaders());
    }
    EXPECT_FALSE(receivedCall("epic", "init_authentication"));
}

TEST_F(AuthenticationControllerTest, TrustedAuthDataIsHandedToThePluginAndFetchFailuresNameTheirReason)
{
    const auto epic = connected(
        "epic", {R"({"on":"init_authentication","result":{"user_id":"e1"},"then":[{"jsonrpc":"2.0","id":"r1",)"
                 R"("method":"refresh_credentials","params":{"auth_data":"stored-secret"}}]})"});
    ASSERT_NE(epic, nullptr);
    // Without stored data the fetch comes first; a 403 starts nothing.
    m_tokenStatus = 403;
    m_controller.visit(ExternalAccountsUpdatedAction({epicAccount(true, fundamentals::nullOpt)}));
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("epic"), true));
    ASSERT_TRUE(pumpUntil([&] { return m_log.contains("Cannot retrieve AuthData for platform epic: "); }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError,
                         "Failed to retrieve authData for platform epic. Reason: AccessDenied, Error: "));
    EXPECT_TRUE(
        loggedAt(m_log, Logger::PriorityError, "Cannot retrieve AuthData for platform epic: authentication failed"));
    EXPECT_FALSE(receivedCall("epic", "init_authentication"));

    // With stored data the plug-in gets it at once; its refresh request fetches, and a 503 tells it
    // the service is not available.
    m_tokenStatus = 503;
    m_controller.visit(ExternalAccountsUpdatedAction({epicAccount(true, std::string("stored-secret"))}));
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("epic"), false));
    EXPECT_TRUE(m_log.contains("Platform epic is globally connected. AuthData will be passed to initAuthentication."));
    ASSERT_TRUE(pumpUntil([&] { return receivedCall("epic", R"("id":"r1")"); }));
    EXPECT_TRUE(receivedCall("epic", R"("stored_credentials":{"auth_data":"stored-secret"})"));
    EXPECT_TRUE(m_log.contains("LoginCredentials to platform 'epic' refresh required."));
    EXPECT_TRUE(m_log.contains("Failed to retrieve authData for platform epic. Reason: ServiceNotAvailable, Error: "));
    EXPECT_TRUE(receivedCall("epic", R"("error":{"code":)"));
    EXPECT_EQ(m_tokenRequests.load(), 2);
    EXPECT_FALSE(m_log.contains("stored-secret"));
    EXPECT_FALSE(m_log.contains("fresh-secret"));
}

// The authData's request that the client's stop refuses is no failure of the backend's: Info
// lines say what is left undone, and no Error line is made.
TEST_F(AuthenticationControllerTest, AnAuthDataFetchTheStopRefusesFailsWithoutAnError)
{
    ASSERT_NE(connected("epic", {}), nullptr);
    m_sender.abortAllRequests();
    m_controller.visit(ExternalAccountsUpdatedAction({epicAccount(true, fundamentals::nullOpt)}));
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("epic"), true));
    // Either way the authentication ends, the line that says so comes.
    ASSERT_TRUE(pumpUntil([&] {
        return m_log.contains("The authentication of platform epic is not done") ||
               m_log.contains("Cannot retrieve AuthData for platform epic");
    }));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation,
                         "The authentication of platform epic is not done: the client stops (authentication failed)."));
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityInformation,
                         "The authData for platform epic is not retrieved: the client stops ("));
    EXPECT_EQ(test_support::linesAt(m_log, Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(m_tokenRequests.load(), 0);
    EXPECT_FALSE(receivedCall("epic", "init_authentication"));
}

TEST_F(AuthenticationControllerTest, AConflictRedirectLogsThePlatformOutAndOtherRedirectsDoNothing)
{
    ASSERT_NE(connected("epic", {}), nullptr);
    m_controller.visit(ExternalAccountsUpdatedAction({epicAccount(true, fundamentals::nullOpt)}));
    struct Redirect {
        std::string query;
        bool conflict;
    };
    // The parameters' text is ordered by name: "a=mismatch" stays before "error_message".
    const std::vector<Redirect> redirects = {{"error_message=x&y=mismatch", true},
                                             {"a=mismatch&error_message=x", false},
                                             {"error_message=mismatch", true},
                                             {"error_message=x", false},
                                             {"", false},
                                             {"q=" + std::string(100 * 1024, 'e') + "&error_message=1", false}};
    std::size_t expected = 0;
    for (const auto& redirect : redirects) {
        m_controller.visit(
            PlatformLoginErrorRedirectAction(SupportedPlatform("epic"), onErrorUri + "?" + redirect.query));
        step();
        expected += redirect.conflict ? 1 : 0;
        EXPECT_EQ(m_actions.of<ExternalAccountConflictAction>().size(), expected) << redirect.query.substr(0, 40);
    }
    const auto* conflict = m_actions.of<ExternalAccountConflictAction>().front();
    EXPECT_EQ(conflict->attemptedExternalUserName(), Optional<std::string>("EpicAnn"));
    EXPECT_FALSE(conflict->linkedExternalUserName().hasValue());

    // A location that is no URL ends the handler with the splitter's error; the next action is handled.
    EXPECT_ANY_THROW(m_controller.visit(PlatformLoginErrorRedirectAction(SupportedPlatform("epic"), "::not a url::")));
    m_controller.visit(*conflict);
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"loggedOut epic"}));
    EXPECT_TRUE(m_log.contains("Platform 'epic' is already logged out."));
}

TEST_F(AuthenticationControllerTest, LogoutsClearOnlyWhatThereIsAndTheStoreSignOutOnlyTellsLoggedInPlatforms)
{
    const auto steam = connected("steam", {R"({"on":"init_authentication","result":{"user_id":"4"}})"});
    ASSERT_NE(steam, nullptr);
    ASSERT_NE(connected("gog", {}), nullptr);
    storeCredentials(pluginIdOf("steam"), R"({"token":"t"})");
    m_controller.visit(InitAuthenticationAction(SupportedPlatform("steam"), true));
    ASSERT_TRUE(pumpUntil([&] { return !m_heard.lines.empty(); }));
    m_heard.lines.clear();

    // An abandoned login window: only a platform that is not logged in is told.
    m_controller.visit(PlatformLoginAbortAction(SupportedPlatform("steam")));
    m_controller.visit(PlatformLoginAbortAction(SupportedPlatform("gog")));
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"aborted gog"}));
    m_heard.lines.clear();

    m_controller.visit(communication::QovLogoutUserAction());
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"loggedOut steam"}));
    EXPECT_TRUE(m_log.contains("Logging out of platform 'gog' due to QOV user logout is not needed: user is not "
                               "authenticated."));
    EXPECT_TRUE(m_manager->hasStoredCredentials(7, pluginIdOf("steam")));

    m_heard.lines.clear();
    m_controller.visit(DisconnectPlatformRequestSucceededAction(SupportedPlatform("steam")));
    m_controller.visit(DisconnectPlatformRequestSucceededAction(SupportedPlatform("gog")));
    m_controller.visit(DisconnectPlatformRequestSucceededAction(SupportedPlatform("xboxone")));
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"loggedOut steam", "loggedOut gog", "loggedOut xboxone"}));
    EXPECT_FALSE(m_manager->hasStoredCredentials(7, pluginIdOf("steam")));
    EXPECT_FALSE(m_controller.loginAttempt(SupportedPlatform("steam")).hasValue());
    EXPECT_TRUE(m_log.contains("Platform 'xboxone' does not exist in the Feature controller."));

    // Details of the platform's own user are relayed; another account's are not.
    m_heard.lines.clear();
    const auto userOf = [](const std::string& id) {
        external_platforms_fundamentals::UserInfo user{ExternalUserId(SupportedPlatform("steam"), id),
                                                       false,
                                                       id,
                                                       fundamentals::nullOpt,
                                                       {},
                                                       fundamentals::nullOpt};
        return user;
    };
    const auto other = userOf("5");
    const auto own = userOf("4");
    m_controller.visit(ExternalUsersDetailsRetrievedAction(SupportedPlatform("steam"), {other}));
    EXPECT_TRUE(m_heard.lines.empty());
    m_controller.visit(ExternalUsersDetailsRetrievedAction(SupportedPlatform("steam"), {other, own}));
    EXPECT_EQ(m_heard.lines, (std::vector<std::string>{"userData steam u/steam_4 <none>"}));
    step();
    EXPECT_EQ(m_actions.of<ExternalPlatformUserDataRetrievedAction>().size(), 1U);
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
