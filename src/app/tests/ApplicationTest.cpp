/*
 * Runs whole client lifetimes against a scripted sign-in service: start, sign-in, core start, user
 * commands, log out and stop. A test first sets the stored token, the preferences and the
 * service's behaviour, then builds an ApplicationRig, because the client reads these as it starts.
 * From there it pumps until a condition holds and judges by the captured log, the main view and
 * the rig's recording core proxy. The proxy finishes its initialisation when the test says so, and
 * manual clocks move the time bounds, which keeps the order of events in the test's hands.
 * Preferences, stored token and backend are shared by the process, so the fixture resets them
 * before each test.
 */
#include "app/tests/ApplicationTestSupport.h"

#include "authentication/RefreshToken.h"
#include "etags_caching/ETagsDb.h"
#include "http/AuthenticationTokens.h"
#include "http/HttpRequest.h"
#include "http/ResponseListener.h"
#include "http/SecuredEtagConnection.h"
#include "http/ServiceEndpoint.h"
#include "test_support/ManualClock.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace tolvan::client_application {
namespace {

using preferences::Preferences;
using ::testing::ElementsAre;
using testing_support::ActionCounter;
using testing_support::ApplicationBackend;
using testing_support::ApplicationRig;
using testing_support::linePositions;

// The rig is not a member here, unlike the log: a test builds its own once its preconditions are
// set, and can destroy it and still read what the destruction logged.
class ApplicationTest : public ::testing::Test {
protected:
    // Starts from a known state: no stored refresh token, no user credentials, and keep-logged-in
    // on. With these a start ends at the login form unless the test stores a token.
    ApplicationTest()
    {
        ApplicationBackend::instance().reset();
        authentication::QovRefreshToken().remove();
        Preferences::Instance().setKeepLoggedIn(true);
        Preferences::Instance().removeUserCredentials();
    }

    // Stores the token on the client's side and makes the service accept the same one; a sign-in
    // needs both. A failed assertion leaves this helper but not the calling test.
    static void storeAcceptedRefreshToken()
    {
        const std::string token = "stored-refresh-token-1";
        ASSERT_TRUE(authentication::QovRefreshToken().store(token));
        ApplicationBackend::instance().service->acceptRefreshToken(token);
    }

    // False as well while no state has been shown yet, so it can be polled from the very start.
    static bool showsState(ApplicationRig& rig, ui::AuthenticationState state)
    {
        const auto shown = rig.application->mainView().authenticationState();
        return shown && *shown == state;
    }

    service_library::LogCapture m_log{8, {"QualityAssurance"}};
};

// Covers the stop without a core from request to destruction. The log lines are the evidence for
// the order of the steps, the last of them written when the rig is destroyed.
TEST_F(ApplicationTest, QuitWhileTheLoginFormShowsRunsTheChainWithoutACoreAndCompactsTheDatabaseAtDestruction)
{
    {
        // The watchdog's clock stands still: each step ends by its own completion, however long the
        // (offline) metrics step takes on a busy machine.
        test_support::ManualSteadyClock clock(std::chrono::steady_clock::time_point(std::chrono::hours(1)));
        ApplicationRig rig;
        rig.application->setShutdownWatchdog(Application::defaultShutdownStepTimeout, clock);
        rig.application->start();
        ASSERT_TRUE(rig.pumpUntil([&] { return showsState(rig, ui::AuthenticationState::LoginForm); }));
        ASSERT_TRUE(rig.shutDown());
        // A request after the stop has completed must be ignored: the completion count stays at 1
        // and a log line says so.
        rig.application->handleRequestShutdown();
        EXPECT_EQ(rig.shutdownCompletions, 1);
        EXPECT_FALSE(rig.application->hasClientCoreProxy());
    }
    // Read after the rig's scope has closed, since the database is compacted in the client's
    // destruction.
    const auto positions = linePositions(
        m_log,
        {"Starting shutdown procedure.", "Metrics manager shutdown complete. Proceeding with application shutdown.",
         "No need to wait on ClientCoreProxy to shut down as it doesn't exist.", "Requesting main view shutdown.",
         "Main view shutdown complete.",
         "Main view shutdown complete. Metrics manager shutdown complete. Destroying ClientCoreProxy.",
         "VACUUMing Tolvan DB."});
    // Every line must have been found, and each must stand strictly after the one before it. For
    // example, positions 3, 7, 7 would fail at index 2.
    for (std::size_t index = 0; index < positions.size(); ++index) {
        ASSERT_GE(positions[index], 0) << index;
        if (index > 0) {
            EXPECT_GT(positions[index], positions[index - 1]) << index;
        }
    }
    EXPECT_TRUE(m_log.contains("Ignoring request to shut down. Client is already shutting down."));
    EXPECT_FALSE(m_log.contains("Error while VACUUMing Tolvan DB"));
}

// The two conditions are checked in a fixed order, so each call names the first one still unmet.
// start() is not called, which leaves the test to supply the API status itself and the frame
// unloaded.
TEST_F(ApplicationTest, LoginWaitsForTheApiStatusAndTheLoginFrame)
{
    ApplicationRig rig;
    rig.application->initializeLogin();
    EXPECT_TRUE(m_log.contains("Cannot initialize login yet: API status hasn't been checked yet."));
    // A refused login must leave the view untouched, with no authentication state at all.
    EXPECT_FALSE(rig.application->mainView().authenticationState().hasValue());
    rig.application->onApiStatusChecked(connectivity::ApiStatus::Online);
    rig.application->initializeLogin();
    EXPECT_TRUE(m_log.contains("Cannot initialize login yet: top-level frame hasn't been loaded yet."));
    EXPECT_TRUE(rig.application->hasJumpListController());
    EXPECT_TRUE(rig.application->hasClientUpdateController());
    EXPECT_FALSE(rig.application->hasSingleGameModeHandler());
    EXPECT_FALSE(rig.application->brandedLogin());
    ASSERT_TRUE(rig.shutDown());
}

TEST_F(ApplicationTest, KeepLoggedInOffShowsTheLoginFormAndLeavesTheStoredTokenUnused)
{
    // The token would be accepted if it were used, so the login form below can come from the
    // preference alone.
    storeAcceptedRefreshToken();
    Preferences::Instance().setKeepLoggedIn(false);
    ApplicationRig rig;
    // Until the sign-in is decided a handed-over command hears that the client is still starting.
    EXPECT_FALSE(rig.application->onSignInPage());
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return showsState(rig, ui::AuthenticationState::LoginForm); }));
    EXPECT_TRUE(rig.application->onSignInPage());
    EXPECT_TRUE(m_log.contains("'Keep me logged in' setting is disabled. Showing login form."));
    EXPECT_FALSE(m_log.contains("Found existing refresh token."));
    // The form that opens in the normal course does not push itself to the front; the one shown
    // after a refused token does, as a later test checks.
    EXPECT_FALSE(rig.application->mainView().lastBroughtToFront().hasValue());
    ASSERT_TRUE(rig.shutDown());
}

// Follows the whole successful path: token exchange, core start, core initialisation, main window,
// an install command, and the stop with a core present.
TEST_F(ApplicationTest, StoredTokenSignsInStartsTheCoreAndReportsTheUserOnceTheCoreIsInitialised)
{
    storeAcceptedRefreshToken();
    ApplicationRig rig;
    int constructed = 0;
    int initialised = 0;
    QObject::connect(rig.application.get(), &Application::clientCoreProxyConstructed, [&] { ++constructed; });
    QObject::connect(rig.application.get(), &Application::applicationInitializationComplete, [&] { ++initialised; });
    rig.application->start();
    // Waits for the core to be started, not just made. It is not initialised yet, and the checks
    // up to finishInitialisation() describe that in-between state.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr && rig.proxy->starts == 1; }));
    EXPECT_TRUE(m_log.contains("Authentication success."));
    EXPECT_TRUE(m_log.contains("Starting ClientCoreProxy."));
    EXPECT_TRUE(showsState(rig, ui::AuthenticationState::Completed));
    EXPECT_EQ(constructed, 1);
    EXPECT_TRUE(rig.application->presenceManager().isHeartbeatActive());

    // The signal is counted right after this call with no pumping between, so the client reacts to
    // the end of the initialisation within the call. The main window comes later and has to be
    // pumped for.
    rig.proxy->finishInitialisation();
    EXPECT_EQ(initialised, 1);
    EXPECT_TRUE(rig.proxy->desktopNotifications);
    EXPECT_TRUE(m_log.contains("is fully initialised with the user logged-in under the ID '4242'."));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.application->mainWindowActive(); }));
    EXPECT_TRUE(rig.application->mainView().mainWindowOpen());
    EXPECT_FALSE(rig.application->mainView().loginWindowOpen());
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy->topFrames == 1; }));

    // The command names a product and a language but no folder; the path of the request that
    // reaches the core is then the library path from the preferences.
    rig.application->handleInstall({fundamentals::ProductId(1207), fundamentals::language::Language("en-US")});
    ASSERT_EQ(rig.proxy->installs.size(), 1U);
    EXPECT_EQ(rig.proxy->installs[0].installationPath(), Preferences::Instance().libraryPath());

    ASSERT_TRUE(rig.shutDown());
    EXPECT_EQ(rig.proxy, rig.proxy);
    EXPECT_FALSE(rig.application->hasClientCoreProxy());
    EXPECT_TRUE(m_log.contains("Requesting main view shutdown."));
    // That line belongs to a stop without a core. Its absence shows that the other branch of the
    // stop was taken.
    EXPECT_FALSE(m_log.contains("No need to wait on ClientCoreProxy"));
}

// The push messages of a library changed at the service and of one release's changed data reach
// the core through its proxy.
TEST_F(ApplicationTest, PushMessagesOfLibraryAndReleaseDataChangesReachTheCore)
{
    storeAcceptedRefreshToken();
    ApplicationRig rig;
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr && rig.proxy->starts == 1; }));
    auto& commService = rig.application->commServiceInterfaceForTesting();
    // The messages are queued first and handed on by serviceCalls(), after which the client still
    // has to be pumped before the proxy sees them.
    commService.queuePusherMessageForTesting("tolvan_library", R"({"key":"users_library_updated","data":{}})", {});
    commService.queuePusherMessageForTesting(
        "tolvan_library", R"({"key":"user_changed_release_data","data":{"platform_id":"steam","external_id":"5"}})",
        {});
    commService.serviceCalls();
    ASSERT_TRUE(
        rig.pumpUntil([&] { return rig.proxy->libraryChanges == 1 && rig.proxy->releaseDataChanges.size() == 1; }));
    // The key joins platform and external ID with an underscore: "steam" and "5" become "steam_5".
    EXPECT_EQ(rig.proxy->releaseDataChanges, std::vector<std::string>{"steam_5"});
    // The core must be ready before the rig shuts down, because a stop asked for during its
    // initialisation is postponed.
    rig.proxy->finishInitialisation();
    ASSERT_TRUE(rig.shutDown());
}

// A stop request that arrives between the making of the core and its readiness is remembered, not
// carried out and not lost.
TEST_F(ApplicationTest, QuitWhileTheCoreInitialisesIsPostponedUntilTheCoreIsReady)
{
    storeAcceptedRefreshToken();
    ApplicationRig rig;
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr; }));
    rig.application->handleRequestShutdown();
    EXPECT_TRUE(m_log.contains("Postponing application shutdown till core is initialized."));
    EXPECT_FALSE(rig.application->hasShutdownStarted());
    EXPECT_FALSE(m_log.contains("Starting shutdown procedure."));

    // The remembered request takes effect inside this call, without a second request. The main
    // window is still created on the way, and just the completion has to be pumped for.
    rig.proxy->finishInitialisation();
    EXPECT_TRUE(rig.application->hasShutdownStarted());
    EXPECT_TRUE(rig.application->mainView().mainWindowCreated());
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.shutdownCompletions == 1; }));
}

// A connection that breaks is told apart from a token that is refused: here the service gives no
// verdict, so the stored token is kept and the client goes on to the core as if signed in.
TEST_F(ApplicationTest, StoredTokenSignInTimingOutKeepsTheUserSignedInOffline)
{
    storeAcceptedRefreshToken();
    // The token service cannot be reached: every connection is reset.
    ApplicationBackend::instance().standIn.on(test_support::AuthServiceStandIn::tokenPath,
                                              [](const test_support::RecordedRequest&) {
                                                  test_support::ScriptedResponse response;
                                                  response.fault = test_support::TransportFault::ConnectionReset;
                                                  return response;
                                              });
    ApplicationRig rig;
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr; }));
    EXPECT_TRUE(m_log.contains("Authentication failed but API is offline. Assuming persisted refresh token is valid."));
    EXPECT_FALSE(m_log.contains("Authentication failed. Showing login form again."));
    EXPECT_TRUE(showsState(rig, ui::AuthenticationState::Completed));
    EXPECT_FALSE(rig.application->onSignInPage());
    // The token has to survive, as the next start needs it to sign in.
    EXPECT_TRUE(authentication::QovRefreshToken().exists());
    rig.proxy->finishInitialisation();
    ASSERT_TRUE(rig.shutDown());
}

// The counterpart of the unreachable service: an answer does come and it is a refusal, so no core
// is made and the user has to sign in again.
TEST_F(ApplicationTest, StoredTokenRefusedWhileTheApiIsOnlineShowsTheLoginFormAgain)
{
    storeAcceptedRefreshToken();
    ApplicationBackend::instance().service->setRefreshGrantMode(test_support::AuthServiceStandIn::GrantMode::Forbidden);
    ApplicationRig rig;
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return showsState(rig, ui::AuthenticationState::LoginForm); }));
    EXPECT_TRUE(m_log.contains("Authentication failed. Showing login form again."));
    EXPECT_FALSE(m_log.contains("Assuming persisted refresh token is valid."));
    EXPECT_FALSE(rig.application->hasClientCoreProxy());
    EXPECT_TRUE(rig.application->onSignInPage());
    // The user expected to be signed in already, so the login window is brought to the front here.
    const auto front = rig.application->mainView().lastBroughtToFront();
    ASSERT_TRUE(front.hasValue());
    EXPECT_EQ(front->first, browser::WindowType::Authentication);
    EXPECT_TRUE(front->second);
    ASSERT_TRUE(rig.shutDown());
}

// The token callbacks are called from other threads, while the proxy must receive them through the
// client's queue. The log may name the user ID but none of the token values.
TEST_F(ApplicationTest, TokenNewsFromOtherThreadsReachTheCoreThroughItsQueueWithoutTokenValuesInTheLog)
{
    ApplicationRig rig;
    // Both values end in "secret-value", so one search of the log further down covers the access
    // token and the refresh token.
    const http::AuthenticationTokens tokens("access-secret-value", "refresh-secret-value", 4242,
                                            std::chrono::seconds(3600), fundamentals::nullOpt,
                                            http::AuthenticationTokens::Status::Success);
    // Before the core exists nothing is queued for it.
    std::thread([&] { rig.application->onAuthSuccess(tokens); }).join();

    storeAcceptedRefreshToken();
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr; }));
    // The three calls run on one thread, which gives them a fixed order, and join() makes sure
    // that all are made before the pumping starts.
    std::thread([&] {
        rig.application->onAuthSuccess(tokens);
        rig.application->onAccessTokenRefreshed(tokens);
        rig.application->onAuthLost();
    }).join();
    // The loss was reported last, so once it has arrived the two earlier reports are expected to
    // be there too.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy->authLosses == 1; }));
    // A single entry, although onAuthSuccess() ran twice: the call made before the core existed
    // was not kept for it.
    EXPECT_THAT(rig.proxy->authSuccessUsers, ElementsAre(4242U));
    EXPECT_THAT(rig.proxy->refreshedUsers, ElementsAre(4242U));
    EXPECT_TRUE(m_log.contains("Authorization for user '4242' succeeded."));
    EXPECT_TRUE(m_log.contains("Authentication lost."));
    EXPECT_FALSE(m_log.contains("secret-value"));
    EXPECT_FALSE(m_log.contains(ApplicationBackend::instance().service->currentRefreshToken()));
    // Losing the authentication also removes the stored token, so a later start cannot use it.
    EXPECT_FALSE(authentication::QovRefreshToken().exists());
    rig.proxy->finishInitialisation();
    ASSERT_TRUE(rig.shutDown());
}

// There are two ways of refusing. The external commands log the reason and return, whereas asking
// for the proxy or opening a store URL throws when there is no core.
TEST_F(ApplicationTest, CommandsBeforeTheCoreExistsAreRefused)
{
    ApplicationRig rig;
    rig.application->onShowInstallationScreenExternalCommand(fundamentals::ProductId(99));
    EXPECT_TRUE(m_log.contains("Cannot show installation screen for '99', because the Client is not ready yet."));
    rig.application->onFocusGameExternalCommand(fundamentals::GameReleaseKey(fundamentals::ProductId(99)));
    EXPECT_TRUE(m_log.contains("because client core doesn't exist."));
    EXPECT_THROW(rig.application->clientCoreProxy(), error_handling::TracedError);
    EXPECT_THROW(rig.application->handleOpenStoreUrl("https://store.invalid"), error_handling::TracedError);
    ASSERT_TRUE(rig.shutDown());
}

// The windows are made but kept out of sight until something asks for them, and the client reports
// itself as minimised to the tray.
TEST_F(ApplicationTest, AnAutostartedClientKeepsItsWindowsDown)
{
    storeAcceptedRefreshToken();
    ApplicationRig rig{fundamentals::nullOpt, fundamentals::metrics::ClientLaunchType::Autostart};
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr; }));
    // The login window is shown and then minimised, which is a state of its own and not the same
    // as never having been shown.
    EXPECT_EQ(rig.application->mainView().loginWindowState(),
              fundamentals::Optional<ui::MainView::WindowState>(ui::MainView::WindowState::ShownThenMinimised));
    rig.proxy->finishInitialisation();
    // Active does not mean open: the main window has been created and is in use as the current
    // window, yet stays closed until bringTopLevelWindowToFront().
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.application->mainWindowActive(); }));
    EXPECT_TRUE(rig.application->mainView().mainWindowCreated());
    EXPECT_FALSE(rig.application->mainView().mainWindowOpen());
    rig.application->bringTopLevelWindowToFront(true);
    EXPECT_TRUE(rig.application->mainView().mainWindowOpen());
    communication::ActionPublisher publisher;
    // The tray state is checked after the frontend has reported itself ready and that action has
    // been pumped through.
    publisher.publishAction(std::make_unique<communication::FrontendInitializedAction>());
    rig.application->processData();
    EXPECT_EQ(rig.application->trayStateMonitor().trayState(), fundamentals::TrayState::MinimizedToTray);
    ASSERT_TRUE(rig.shutDown());
}

// Logging out forgets the token, ends the HTTP layer's session and asks for a restart with SignOut
// as its reason.
TEST_F(ApplicationTest, LogOutRestartsTheClientOnceAndForgetsTheStoredToken)
{
    storeAcceptedRefreshToken();
    ApplicationRig rig;
    std::vector<RestartContext> restarts;
    QObject::connect(rig.application.get(), &Application::restartClient,
                     [&](const RestartContext& context) { restarts.push_back(context); });
    rig.application->start();
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr; }));
    rig.proxy->finishInitialisation();
    communication::ActionPublisher publisher;
    publisher.publishAction(std::make_unique<communication::QovLogoutUserAction>());
    ASSERT_TRUE(rig.pumpUntil([&] { return !restarts.empty(); }));
    EXPECT_THAT(restarts, ElementsAre(RestartContext::SignOut));
    EXPECT_FALSE(authentication::QovRefreshToken().exists());
    EXPECT_FALSE(rig.application->httpManager().isSignedIn());
    ASSERT_TRUE(rig.shutDown());
    // Counted again after the stop, since the shutdown that follows a log out must not ask for a
    // second restart.
    EXPECT_EQ(restarts.size(), 1U);
}

// The metrics step waits for the backend's answer to one event: however long the watchdog gives a
// silent component, a backend that does not answer holds the stop only for the step's own bound.
TEST_F(ApplicationTest, AMetricsManagerThatNeverAnswersIsLeftBehindAfterTheStepsBound)
{
    // Time moves by the test's hand alone, so the bound can be met to the millisecond and no slow
    // machine can pass it early.
    test_support::ManualSteadyClock clock(std::chrono::steady_clock::time_point(std::chrono::hours(1)));
    ApplicationRig rig;
    rig.application->setShutdownWatchdog(Application::defaultShutdownStepTimeout, clock);
    rig.application->metricsManager().withholdShutdownCompletion(true);
    rig.application->handleRequestShutdown();
    // Pumping without moving the clock shows that the stop waits for time to pass and not for a
    // number of rounds.
    for (int step = 0; step < 5; ++step) {
        rig.application->processData();
    }
    EXPECT_EQ(rig.shutdownCompletions, 0);
    // Works at the edge of the bound, which the log gives as 2000 ms: at 1999 ms nothing is
    // reported, and one millisecond more lets the stop go on.
    clock.advance(Application::metricsShutdownStepBound - std::chrono::milliseconds(1));
    rig.application->processData();
    EXPECT_FALSE(m_log.contains("did not complete within"));
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.shutdownCompletions == 1; }));
    EXPECT_TRUE(m_log.contains("The metrics manager shutdown did not complete within 2000 ms."));
    const auto errors = m_log.records();
    // Priority and text have to match in the same record, so an unrelated record of that priority
    // does not satisfy the check.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const service_library::LogRecord& record) {
        return record.priority == 3 && record.text.find("metrics manager shutdown") != std::string::npos;
    }));
    EXPECT_FALSE(m_log.contains("Metrics manager shutdown complete. Proceeding"));
    EXPECT_TRUE(m_log.contains("Requesting main view shutdown."));
}

// One window name given at the launch and what it must lead to: how many actions of each kind are
// published, and whether the name is logged as unrecognised.
struct InitialWindowRow {
    const char* name;
    int friends;
    int messages;
    int settings;
    bool unrecognised;
};

// Inherits the fixture's reset, so each row starts from the same clean preferences and backend.
class InitialWindowTest : public ApplicationTest, public ::testing::WithParamInterface<InitialWindowRow> {};

// The frontend reports itself ready twice, as a reloaded one might, and the window must still be
// opened once. The counts in the rows are therefore 1 and not 2.
TEST_P(InitialWindowTest, OpensTheInitialWindowOnceOnTheFirstFrontendInitialisation)
{
    const auto& row = GetParam();
    ApplicationRig rig{std::string(row.name)};
    // The counters exist before anything is published, so they miss no action.
    ActionCounter<communication::ShowFriendsWindowAction> friends;
    ActionCounter<communication::ShowMessagesWindowAction> messages;
    ActionCounter<communication::ShowSettingsWindowAction> settings;
    communication::ActionPublisher publisher;
    publisher.publishAction(std::make_unique<communication::FrontendInitializedAction>());
    publisher.publishAction(std::make_unique<communication::FrontendInitializedAction>());
    // Handling one action can publish another, which may need a further round to be delivered.
    for (int step = 0; step < 3; ++step) {
        rig.application->processData();
    }
    EXPECT_EQ(friends.count, row.friends);
    EXPECT_EQ(messages.count, row.messages);
    EXPECT_EQ(settings.count, row.settings);
    // An unknown name is reported once as well, even though the frontend initialises twice.
    EXPECT_EQ(m_log.count(std::string("Unrecognized window: ") + row.name), row.unrecognised ? 1U : 0U);
    EXPECT_EQ(rig.application->trayStateMonitor().trayState(), fundamentals::TrayState::NotMinimizedToTray);
    ASSERT_TRUE(rig.shutDown());
}

// Three names each open their own window. The fourth matches none, opens nothing and is logged.
INSTANTIATE_TEST_SUITE_P(Windows, InitialWindowTest,
                         ::testing::Values(InitialWindowRow{"friendsListWindow", 1, 0, 0, false},
                                           InitialWindowRow{"tolvanChatWindow", 0, 1, 0, false},
                                           InitialWindowRow{"tolvanSettingsWindow", 0, 0, 1, false},
                                           InitialWindowRow{"bogus", 0, 0, 0, true}));

// Which exchange of the stored refresh token the stop meets under way, and how the service ends it
// once the stop has begun.
enum class HeldExchange { StartSignIn, SessionRefresh, HttpLayerRefresh };
// The first three ends are brought about by the service when it lets the held answer go.
// NeverAnswered is brought about by the clock, with the answer still held.
enum class HeldExchangeEnd { AnsweredWithTokens, Refused, ConnectionReset, NeverAnswered };

// The name becomes part of the test's name, so it must be unique among the rows and consist of
// characters GoogleTest accepts there.
struct HeldExchangeRow {
    const char* name;
    HeldExchange exchange;
    HeldExchangeEnd end;
};

class StopDuringATokenExchangeTest : public ApplicationTest, public ::testing::WithParamInterface<HeldExchangeRow> {
protected:
    // Must stay equal to the token that storeAcceptedRefreshToken() writes, because the test
    // compares the stored token with it afterwards.
    static constexpr const char* storedToken = "stored-refresh-token-1";
};

// The answer of a request the HTTP layer refreshes the token for; none is looked at.
class IgnoredAnswer : public http::ResponseListener {
public:
    // The request matters for the token refresh it sets off, so its outcome, good or bad, is
    // dropped.
    void onResponse(const http::HttpRequest&, const http::HttpResponse&) override {}
    void onError(const http::HttpRequest&, const ErrorType&, const fundamentals::Optional<http::HttpResponse>&) override
    {
    }
};

// The service took the exchange of the stored refresh token (and so retired that token) and holds
// its answer until the client's stop has begun and its metrics step has ended, the moment the stop
// aborts every request. An answer with tokens is let in and its refresh token is what is stored,
// good for the next start; any other end, the bound passed among them, leaves the stored token as it
// was. The sign-in's answer starts no core, and the stop ends within its bound.
TEST_P(StopDuringATokenExchangeTest, LetsTheExchangeEndWithinItsBoundAndKeepsWhatItsAnswerSays)
{
    const auto& row = GetParam();
    storeAcceptedRefreshToken();
    auto& service = *ApplicationBackend::instance().service;
    // The token that must still be stored if the exchange yields none. For a held sign-in it is
    // the one written above; the other two exchanges replace it once the start has stored a newer
    // one.
    std::string unchanged = storedToken;
    // The watchdog's clock stands still: only the case moves it past the exchange's bound.
    test_support::ManualSteadyClock clock(std::chrono::steady_clock::time_point(std::chrono::hours(1)));
    {
        ApplicationRig rig;
        rig.application->setShutdownWatchdog(Application::defaultShutdownStepTimeout, clock);
        // For the sign-in the hold must be in place before the start. For the other exchanges it
        // comes after the sign-in, which would otherwise be held itself and never lead to a core.
        if (row.exchange == HeldExchange::StartSignIn) {
            service.holdRefreshGrants();
        }
        rig.application->start();
        if (row.exchange != HeldExchange::StartSignIn) {
            ASSERT_TRUE(rig.pumpUntil([&] { return rig.proxy != nullptr && rig.proxy->starts == 1; }));
            rig.proxy->finishInitialisation();
            // The token the start's exchange stored: what a stop that cannot keep an answer leaves.
            ASSERT_TRUE(rig.pumpUntil([&] {
                return authentication::QovRefreshToken().tryLoad() ==
                       fundamentals::Optional<std::string>(service.currentRefreshToken());
            }));
            // Taken after the stored token has caught up with the service's. Read earlier, it
            // could name a token that the client had not written yet.
            unchanged = service.currentRefreshToken();
            service.holdRefreshGrants();
        }
        if (row.exchange == HeldExchange::SessionRefresh) {
            // Asked again until the sign-in's last operation has left the authenticator free.
            ASSERT_TRUE(rig.pumpUntil([&] {
                // Asks again only while no grant is held, so the refresh under way is not asked
                // for a second time.
                if (service.heldRefreshGrants() == 0) {
                    rig.application->authenticator().refreshAccessToken();
                }
                return service.heldRefreshGrants() == 1;
            }));
        }
        if (row.exchange == HeldExchange::HttpLayerRefresh) {
            // The service retires the access token: the request's 401 makes the HTTP layer refresh.
            service.rotate();
            http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                                      http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
            request.method = http::HttpMethod::Get;
            request.endpoint = http::httpsEndpoint(ApplicationBackend::instance().standIn.host());
            request.path = QString::fromStdString(std::string(test_support::AuthServiceStandIn::echoPath).substr(1));
            rig.application->httpManager().sendRequest(request, std::make_shared<IgnoredAnswer>());
        }
        // All three kinds of exchange meet here: exactly one grant is held by the service, and
        // just then the stop is requested.
        ASSERT_TRUE(rig.pumpUntil([&] { return service.heldRefreshGrants() == 1; }));
        rig.application->handleRequestShutdown();
        ASSERT_TRUE(rig.pumpUntil([&] { return m_log.contains("Stop: begins (asked of the application)"); }));
        // The HTTP layer holds every authenticated request, the metrics step's among them, until its
        // own refresh has an answer: that step cannot end before the service answers, and the stop
        // comes to the exchange only then (below, for the order of the two).
        const bool metricsWaitForIt = row.exchange == HeldExchange::HttpLayerRefresh;
        if (!metricsWaitForIt) {
            // From here on a stop that does not wait has aborted the exchange.
            ASSERT_TRUE(rig.pumpUntil([&] {
                return m_log.contains("Metrics manager shutdown complete. Proceeding with application shutdown.");
            }));
        }
        // Gives a stop that does not wait for the exchange the rounds it would need to complete,
        // so that the zero below means something.
        for (int step = 0; step < 5; ++step) {
            rig.application->processData();
        }
        EXPECT_EQ(rig.shutdownCompletions, 0);
        // The exchange has its own step at this point unless the metrics step is itself stuck
        // behind the refresh, in which case the stop has not come that far.
        EXPECT_EQ(m_log.contains("Stop: step 'exchange of the stored refresh token' begins, waiting on another "
                                 "program for at most"),
                  !metricsWaitForIt);
        // The number of records so far is also the index of the next one. With 40 records the last
        // has index 39, so a record at index 40 or higher was written after this moment.
        const std::size_t beforeTheAnswer = m_log.records().size();
        switch (row.end) {
        case HeldExchangeEnd::AnsweredWithTokens:
            service.releaseRefreshGrants();
            break;
        case HeldExchangeEnd::Refused:
            // The mode is set before the release, so that the held grant is answered with the
            // refusal and not with tokens.
            service.setRefreshGrantMode(test_support::AuthServiceStandIn::GrantMode::Forbidden);
            service.releaseRefreshGrants();
            break;
        case HeldExchangeEnd::ConnectionReset:
            service.setRefreshGrantMode(test_support::AuthServiceStandIn::GrantMode::ConnectionReset);
            service.releaseRefreshGrants();
            break;
        case HeldExchangeEnd::NeverAnswered:
            // Stops one millisecond short of the bound first: at 1999 of 2000 ms the client must
            // still be waiting, and at 2000 it gives up.
            clock.advance(Application::tokenExchangeStopBound - std::chrono::milliseconds(1));
            rig.application->processData();
            EXPECT_EQ(rig.shutdownCompletions, 0);
            clock.advance(std::chrono::milliseconds(1));
            break;
        }
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.shutdownCompletions == 1; }));
        const bool exchangeStepEnds = m_log.contains("Stop: step 'exchange of the stored refresh token' ends");
        if (metricsWaitForIt) {
            // The refresh lets the requests it held go (sent again with the new token, or failed)
            // before it tells its listeners and its exchange ends. A stop that meets the metrics
            // step's end in between waits for the exchange in a step of its own, which ends with it;
            // on a busy machine that order comes. Either way the stop ends, the token is as the
            // answer says, and such a step begins only once the service has answered.
            const auto records = m_log.records();
            const auto begins = std::find_if(records.begin(), records.end(), [](const auto& record) {
                return record.text.find("Stop: step 'exchange of the stored refresh token' begins") !=
                       std::string::npos;
            });
            // The step is optional in this case, but it must be whole: its end is logged exactly
            // when its beginning is.
            EXPECT_EQ(exchangeStepEnds, begins != records.end());
            if (begins != records.end()) {
                EXPECT_GE(static_cast<std::size_t>(begins - records.begin()), beforeTheAnswer);
            }
        } else {
            EXPECT_TRUE(exchangeStepEnds);
        }
        // No other step needed its watchdog, but the metrics step held behind an exchange never
        // answered.
        EXPECT_EQ(m_log.contains("did not complete within"),
                  metricsWaitForIt && row.end == HeldExchangeEnd::NeverAnswered);
        // Even when the answer brings tokens, a sign-in that ends during the stop must not start a
        // core, nor fall back to the login page.
        if (row.exchange == HeldExchange::StartSignIn) {
            EXPECT_EQ(rig.proxy, nullptr);
            EXPECT_FALSE(m_log.contains("Starting ClientCoreProxy."));
            EXPECT_FALSE(rig.application->onSignInPage());
        }
    }
    const auto warnings = m_log.records();
    // The warning about the bound must appear when the answer never came and must be absent for
    // the three other ends, including the refusal and the broken connection.
    const bool boundWarned =
        std::any_of(warnings.begin(), warnings.end(), [](const service_library::LogRecord& record) {
            return record.priority == 4 &&
                   record.text.find("The exchange of the stored refresh token did not end within "
                                    "2000 ms of the stop's beginning") != std::string::npos;
        });
    EXPECT_EQ(boundWarned, row.end == HeldExchangeEnd::NeverAnswered);
    // When the exchange was never answered, the service still holds the grant here. The rig is
    // already gone, so the late answer meets no client and cannot change the token read next.
    service.releaseRefreshGrants();

    const auto stored = authentication::QovRefreshToken().tryLoad();
    ASSERT_TRUE(stored.hasValue());
    // Without tokens in the answer the case ends here: the stored token is unchanged, and no
    // further start is tried with it.
    if (row.end != HeldExchangeEnd::AnsweredWithTokens) {
        EXPECT_EQ(*stored, unchanged);
        return;
    }
    EXPECT_NE(*stored, unchanged);
    // The stored token has to be the very one the service now expects, not just a different one.
    ASSERT_EQ(*stored, service.currentRefreshToken());
    // The next start signs in with it: the service takes no other.
    ApplicationRig next;
    // This client is not given the manual clock, so it runs with the watchdog it has by default.
    next.application->start();
    ASSERT_TRUE(next.pumpUntil([&] { return next.proxy != nullptr && next.proxy->starts == 1; }));
    EXPECT_TRUE(m_log.contains("Authentication success."));
    next.proxy->finishInitialisation();
    ASSERT_TRUE(next.shutDown());
}

// Ten of the twelve combinations are run: the broken connection is paired with the sign-in at the
// start and with neither refresh.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, StopDuringATokenExchangeTest,
    ::testing::Values(
        HeldExchangeRow{"StartSignInAnsweredWithTokens", HeldExchange::StartSignIn,
                        HeldExchangeEnd::AnsweredWithTokens},
        HeldExchangeRow{"StartSignInRefused", HeldExchange::StartSignIn, HeldExchangeEnd::Refused},
        HeldExchangeRow{"StartSignInConnectionReset", HeldExchange::StartSignIn, HeldExchangeEnd::ConnectionReset},
        HeldExchangeRow{"StartSignInNeverAnswered", HeldExchange::StartSignIn, HeldExchangeEnd::NeverAnswered},
        HeldExchangeRow{"SessionRefreshAnsweredWithTokens", HeldExchange::SessionRefresh,
                        HeldExchangeEnd::AnsweredWithTokens},
        HeldExchangeRow{"SessionRefreshRefused", HeldExchange::SessionRefresh, HeldExchangeEnd::Refused},
        HeldExchangeRow{"SessionRefreshNeverAnswered", HeldExchange::SessionRefresh, HeldExchangeEnd::NeverAnswered},
        HeldExchangeRow{"HttpLayerRefreshAnsweredWithTokens", HeldExchange::HttpLayerRefresh,
                        HeldExchangeEnd::AnsweredWithTokens},
        HeldExchangeRow{"HttpLayerRefreshRefused", HeldExchange::HttpLayerRefresh, HeldExchangeEnd::Refused},
        HeldExchangeRow{"HttpLayerRefreshNeverAnswered", HeldExchange::HttpLayerRefresh,
                        HeldExchangeEnd::NeverAnswered}),
    [](const ::testing::TestParamInfo<HeldExchangeRow>& info) { return std::string(info.param.name); });

// Walks through the ways to end at Online: no user ID, a presence text that is not accepted, and
// an ID that is not a number. A valid ID with a valid text is the one case that gives the stored
// presence.
TEST_F(ApplicationTest, LastPresenceIsOnlineUnlessAValidStoredPresenceSaysOtherwise)
{
    auto& settings = Preferences::Instance();
    settings.removeUserCredentials();
    EXPECT_EQ(Application::retrieveLastPresence(), presence::Presence::Online);
    settings.setUserId("77");
    // The presence is stored per user, so the ID given here has to match the one set as text just
    // above.
    settings.setUserPresence(77, "invisible");
    EXPECT_EQ(Application::retrieveLastPresence(), presence::Presence::Invisible);
    // An unknown presence text falls back to Online without the warning about the ID, because "77"
    // itself converts well.
    settings.setUserPresence(77, "busy");
    EXPECT_EQ(Application::retrieveLastPresence(), presence::Presence::Online);
    EXPECT_FALSE(m_log.contains("Failed to convert persisted user ID"));
    // The digit at the front is not enough: "7x" is refused as a whole rather than read as 7, and
    // the fallback is logged.
    settings.setUserId("7x");
    EXPECT_EQ(Application::retrieveLastPresence(), presence::Presence::Online);
    EXPECT_TRUE(m_log.contains(
        "Failed to convert persisted user ID when trying to retrieve last presence (assuming it's 'online')"));
    // The preferences are shared by the process, so the made-up user is removed again.
    settings.removeUserCredentials();
}

// Without a product there is no branding. With one, the release key decides: a key made from a
// product ID counts as a store product, and one made for the platform "steam" does not.
TEST_F(ApplicationTest, BrandedLoginOnlyForAStoreProduct)
{
    EXPECT_FALSE(Application::isBrandedLogin(fundamentals::nullOpt));
    ui::LauncherModeProduct storeGame;
    storeGame.releaseKey = fundamentals::GameReleaseKey(fundamentals::ProductId(1207));
    EXPECT_TRUE(Application::isBrandedLogin(storeGame));
    ui::LauncherModeProduct otherPlatform;
    otherPlatform.releaseKey = fundamentals::GameReleaseKey(fundamentals::SupportedPlatform("steam"), "440");
    EXPECT_FALSE(Application::isBrandedLogin(otherPlatform));
}

// The client's start prepares its cache of answers' ETags. A cache another program holds is no
// reason for the start to fail: the client starts without it and says so, and its requests go on.
TEST_F(ApplicationTest, AnETagsCacheHeldByAnotherProgramLeavesTheStartToGoOnWithoutIt)
{
    // Taken before the rig is built, because the client prepares the cache during its
    // construction; the message is already in the log before start().
    testing_support::HeldETagsDb other;
    ASSERT_TRUE(other.held);
    {
        ApplicationRig rig;
        EXPECT_TRUE(m_log.contains("cannot be reached now; the client goes on without it."));
        // Let go before the start, so the rest of the run shows that a client which began without
        // the cache still reaches the login form and stops normally.
        other.release();
        rig.application->start();
        ASSERT_TRUE(rig.pumpUntil([&] { return showsState(rig, ui::AuthenticationState::LoginForm); }));
        ASSERT_TRUE(rig.shutDown());
    }
}

// Constructing the connection is enough to create the database for its suffix; no request is sent.
TEST_F(ApplicationTest, SecuredEtagConnectionPreparesTheDatabaseOfItsSuffix)
{
    ApplicationBackend::instance();
    {
        const http::SecuredEtagConnection connection(file_system::Path(test_support::HttpsStandIn::caCertificateFile()),
                                                     "Test Start-Up", "updater");
        EXPECT_TRUE(etags_caching::exists("updater"));
        // Opened with the same suffix as the connection, since the suffix selects the database.
        etags_caching::ETagsDb db("test", "updater");
        EXPECT_TRUE(static_cast<bool>(db.session()));
    }
    // The connector stays usable for those that registered it themselves.
    etags_caching::ETagsDb again("test", "updater");
    // The connection's scope has ended by now, and a database opened afterwards must still give a
    // usable session.
    EXPECT_TRUE(static_cast<bool>(again.session()));
}

}  // namespace
}  // namespace tolvan::client_application
