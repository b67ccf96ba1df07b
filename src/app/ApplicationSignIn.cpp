/*
 * Takes the application from its start through sign-in to a running core, and handles token
 * refresh, sign-out, sleep and network changes. The start makes the login window and launches an
 * API status check; the check's result and the login frame's load may arrive in either order, and
 * both call initializeLogin, which goes on only when it has both. It signs in with the stored
 * refresh token or shows the form, and onSignInFinished then starts the core, returns to the form
 * or goes on offline. processData must keep being called, since it runs the waiting handlers.
 * Notifications for the core go through one queue.
 */
#include "analytics/InitializationSampleRegistrar.h"
#include "app/Application.h"
#include "app/ApplicationServices.h"
#include "authentication/OnlineStateMonitor.h"
#include "client_core/CoreAuthListener.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreStatusListener.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "connectivity/ApiStatusCheck.h"
#include "experiments/UserExperiment.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "website_data/UserDataMonitor.h"
#include "json/Object.h"

#include <fmt/ostream.h>

namespace tolvan::client_application {

using preferences::ConfigurationProvider;
using preferences::Preferences;
using service_library::Logger;

// Listener is named by the caller and CoreCall is deduced. The callers here capture tokens and
// status by value, since the queued call may run after the caller's own references are gone.
template <typename Listener, typename CoreCall>
void Application::enqueueForCore(CoreCall&& call)
{
    m_coreNotificationQueue.enqueue(TolvanClient::makeCoreNotification<Listener>(std::forward<CoreCall>(call)));
}

void Application::start()
{
    const analytics::InitializationSampleRegistrar registrar(
        "applicationStart", analytics::Tags{analytics::startedTag()}, analytics::Tags{analytics::finishedTag()});
    try {
        // Must come first: the handlers of the status check and the presence heartbeat read
        // ConfigurationProvider::instance().
        ConfigurationProvider::initialize(fundamentals::nullOpt, preferences::EndpointOverrides::Enabled);
        registrar.step("createLoginWindow");
        if (m_brandedLogin) {
            m_mainView.createBrandedLoginWindow();
        } else {
            m_mainView.createLoginWindow();
        }
        performInitialApiStatusCheck();
    } catch (const error_handling::NonRecoverableErrorNotification& notification) {
        displayErrorShutdown(notification);
    } catch (const std::exception& error) {
        displayErrorShutdown(
            error_handling::NonRecoverableErrorNotification("Error while starting the application.", error));
    }
}

void Application::performInitialApiStatusCheck()
{
    // The first function makes the request, the second takes its status, and the third takes an
    // exception in its place; the handlers get their turn through runConsumers in processData. The
    // first captures the HTTP manager alone, not the whole application.
    m_executor.runProducer(
        "Initial API status check",
        [&sender = m_httpManager](const fundamentals::AbortSignal& abortSignal) {
            analytics::registerInitializationSample("initialApiStatusCheck", {analytics::startedTag()});
            return connectivity::checkApiStatus(abortSignal, sender, true, initialApiCheckTimeout);
        },
        [this](const connectivity::ApiStatus& status) {
            analytics::registerInitializationSample("initialApiStatusCheck", {analytics::finishedTag()});
            m_connectivityChecker.restartApiStatusChecks();
            // The status must be stored before initializeLogin is called, which turns back while
            // it is still Unknown.
            m_connectivityMonitor.setApiStatus(status);
            m_httpManager.changeGameDownloadProcessorCount(ConfigurationProvider::instance().downloadParallelization());
            m_httpManager.changeNormalProcessorCount(
                preferences::config_preferences::httpManagerParallelizationFactorRegularPriority());
            initializeLogin();
        },
        [this](const std::exception& error) {
            Logger::Error("Unexpected error during API status check: {}", error.what());
            // A check that threw counts as Offline, not Unknown, so that initializeLogin gets past
            // its first test and a stored sign-in can still be tried.
            onApiStatusChecked(connectivity::ApiStatus::Offline);
            initializeLogin();
        });
}

void Application::processData()
{
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    if (m_jumpListController) {
        m_jumpListController->processData();
    }
    m_connectivityChecker.processData();
    m_mainView.processData();
    m_metricsManager.processData();
    m_pusherMessagesHandler.processData();
    m_presenceManager.processData();
    m_directoriesSetupScheduler.processData();
    if (m_clientUpdateController) {
        m_clientUpdateController->processData();
    }
    if (m_trayManager) {
        m_trayManager->processData();
    }
    m_authenticator.serviceCalls();
    m_executor.runConsumers();
    if (m_singleGameModeHandler) {
        m_singleGameModeHandler->processData();
    }
    // Tested after the authenticator and the executor have run, so a core proxy set during those
    // calls is served in the same pass.
    if (m_clientCoreProxy) {
        m_clientCoreProxy->serviceCalls();
    }
    checkShutdownWatchdog();
}

void Application::onApiStatusChecked(const connectivity::ApiStatus& status)
{
    m_connectivityMonitor.setApiStatus(status);
    m_httpManager.changeGameDownloadProcessorCount(ConfigurationProvider::instance().downloadParallelization());
    m_httpManager.changeNormalProcessorCount(
        preferences::config_preferences::httpManagerParallelizationFactorRegularPriority());
    if (m_clientCoreProxy) {
        enqueueForCore<TolvanClient::CoreStatusListener>(
            [status](TolvanClient::CoreStatusListener* listener) { listener->onApiStatusChanged(status); });
    }
}

std::chrono::milliseconds Application::presenceInterval() const
{
    return std::chrono::milliseconds(ConfigurationProvider::instance().presenceIntervalLegacy(
        ConfigurationProvider::TimeIntervalResolution::Milliseconds));
}

void Application::startPresenceHeartbeat()
{
    m_presenceManager.startPresenceHeartbeat(presenceInterval());
}

void Application::onConnectivityChecked(bool available)
{
    // Acts on changes only: with true stored, the reports true, true, false change nothing twice,
    // and the third logs, forces a check and stops the heartbeat. The stored state is updated
    // last, since an earlier update would make this comparison always equal.
    if (available != m_connectivityMonitor.isNetworkInterfaceAvailable()) {
        Logger::Info("Detected network adapter state change. New state is {}",
                     available ? "connected" : "disconnected");
        m_connectivityChecker.forceApiStatusCheck();
        if (!available) {
            m_presenceManager.stopPresenceHeartbeat();
        } else if (!m_authenticator.authenticateCurrentUser()) {
            startPresenceHeartbeat();
        }
    }
    m_connectivityMonitor.setNetworkInterfaceAvailable(available);
}

void Application::handleSleep()
{
    m_sleepController.handleSleep();
    m_connectivityChecker.stop();
    m_presenceManager.stopPresenceHeartbeat();
}

void Application::handleWakeUp()
{
    m_sleepController.handleWakeUp();
    m_connectivityChecker.start();
    startPresenceHeartbeat();
}

// Sign-in.

browser::WindowType Application::loginWindowType() const
{
    return m_brandedLogin ? browser::WindowType::AuthenticationBranded : browser::WindowType::Authentication;
}

bool Application::startsMinimised() const
{
    return m_launchType == fundamentals::metrics::ClientLaunchType::Autostart ||
           m_launchType == fundamentals::metrics::ClientLaunchType::CloudStreamingLuna;
}

void Application::visit(const communication::LoginTopLevelFrameLoadedAction&)
{
    analytics::registerInitializationSample("loadedLoginTopLevelFrame", {});
    m_loginFrameLoaded = true;
    m_mainView.openLoginWindow(ui::AuthenticationState::Initializing,
                               startsMinimised() ? ui::MainView::WindowState::ShownThenMinimised
                                                 : ui::MainView::WindowState::ForcedToTop);
    initializeLogin();
}

void Application::initializeLogin()
{
    // This test and the next make the order of the two events irrelevant: if the frame loads
    // first, its call stops here and the status handler's call goes through; if the status comes
    // first, its call stops at the frame test. No completed run is recorded, so a later frame load
    // makes the choice again.
    if (m_connectivityMonitor.apiStatus() == connectivity::ApiStatus::Unknown) {
        Logger::Debug("Cannot initialize login yet: API status hasn't been checked yet.");
        return;
    }
    if (!m_loginFrameLoaded) {
        Logger::Debug("Cannot initialize login yet: top-level frame hasn't been loaded yet.");
        return;
    }
    // Once the stop has begun no sign-in starts: the stop aborts every request, and an exchange of
    // the stored refresh token cut after the service took it leaves a token the service no longer
    // takes, signing the user out. The stored token is kept for the next start.
    if (m_shutdownStarted) {
        Logger::Info("The client stops: the stored sign-in is left for the next start.");
        return;
    }
    const analytics::InitializationSampleRegistrar registrar(
        "initializeLogin", analytics::Tags{analytics::startedTag()}, analytics::Tags{analytics::finishedTag()});
    auto& settings = Preferences::Instance();
    const bool keepLoggedIn = settings.keepLoggedIn();
    const bool tokenStored = m_authenticator.persistedRefreshTokenExists();
    // True only with a stored token, a user ID and a user name together. It runs before either
    // path below, because the sign-in's outcome is reported to this same monitor.
    authentication::OnlineStateMonitor::Instance().initialize(tokenStored && !settings.userId().empty() &&
                                                              !settings.username().empty());
    // The setting and the token decide together: with both, the stored token is used; with the
    // setting on but no token, the form is shown and the window raised; with the setting off, the
    // form is shown without raising the window, even if a token is stored.
    if (keepLoggedIn && tokenStored) {
        analytics::registerInitializationSample("authentication", {analytics::startedTag(), {"type", "refreshToken"}});
        Logger::Info("Found existing refresh token. Attempting to sign in.");
        sendAuthenticationState(ui::AuthenticationState::LoginInProgress);
        m_authenticator.signInWithPersistedRefreshToken();
        return;
    }
    registrar.step("showLoginForm");
    if (keepLoggedIn) {
        Logger::ChannelInfo("QualityAssurance", "The refresh token's missing, so the user's logged-out.");
        Logger::Info("No refresh token found. Showing login form.");
        m_mainView.bringTopLevelWindowToFront(loginWindowType(), true);
    } else {
        Logger::Info("'Keep me logged in' setting is disabled. Showing login form.");
    }
    sendAuthenticationState(ui::AuthenticationState::LoginForm);
    // A shutdown marked as pending is passed on only here, once the login form's state has been
    // sent; the stored-token path has returned above without reaching it.
    if (m_shutdownPending) {
        handleRequestShutdown();
    }
}

void Application::visit(const communication::QovLoginSuccessAction& action)
{
    analytics::registerInitializationSample("authentication", {analytics::startedTag(), {"type", "authorizationCode"}});
    sendAuthenticationState(ui::AuthenticationState::LoginInProgress);
    m_authenticator.signInWithAuthorizationCode(action.code());
}

void Application::visit(const communication::QovRequestUserLoginAction&)
{
    m_authenticator.authenticateCurrentUser();
}

void Application::visit(const browser::QovAccessTokenExpiredForWebContentAction&)
{
    m_authenticator.refreshAccessToken();
}

void Application::onSignInFinished(const authentication::AuthenticationMethod& method,
                                   const authentication::SignInResult& result)
{
    using State = authentication::SignInResult::State;
    // The stop let the exchange end only so that its tokens are kept (where the answer arrived): the
    // sign-in's consequences (the core, the pages, a login form) are not started, and a refusal
    // deletes nothing the next start may still use.
    if (m_shutdownStarted) {
        Logger::Info("The client stops: the sign-in's answer starts nothing; the stored sign-in is left for the next "
                     "start.");
        return;
    }
    const bool success = result.state == State::Success;
    analytics::registerInitializationSample("authentication",
                                            {analytics::finishedTag(), {"success", success ? "true" : "false"}});
    application_services::recordExperimentsAfterSignIn(website_data::UserDataMonitor::Instance().userId());
    if (success) {
        handleAuthenticationSuccess(result);
        // A sign-in that succeeded while the monitor does not read online suggests a stale status,
        // so a new check is forced rather than awaited.
        if (!m_connectivityMonitor.isApiOnline()) {
            m_connectivityChecker.forceApiStatusCheck();
        }
        publishAction(std::make_unique<authentication::ClientAuthenticatedAction>(method));
        return;
    }
    const State state = result.state;
    // Only a stored token can lead to offline use; a failure of another method goes to
    // handleAuthenticationFailure. For a stored token, Denied goes there too, online or not;
    // TimedOut means offline use even when the API reads online; other failures go to
    // handleAuthenticationFailure when online and to offline use when not.
    if (method != authentication::AuthenticationMethod::PersistedRefreshToken) {
        handleAuthenticationFailure(state == State::Denied);
    } else if ((m_connectivityMonitor.isApiOnline() || state == State::Denied) && state != State::TimedOut) {
        handleAuthenticationFailure(state == State::Denied);
    } else {
        handleAuthenticationFailureOffline();
    }
}

void Application::handleAuthenticationSuccess(const authentication::SignInResult& result)
{
    Logger::Info("Authentication success.");
    authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    website_data::UserDataMonitor::Instance().handleSignIn(result);
    startPresenceHeartbeat();
    // A core that already exists is handed the new tokens and not started again; without one, the
    // login is completed and the core started. The tokens are copied into the queued call, as the
    // local object ends with this block.
    if (m_clientCoreProxy) {
        const http::AuthenticationTokens tokens(result.accessToken, result.refreshToken, result.userId,
                                                result.expiresIn, result.sessionId,
                                                http::AuthenticationTokens::Status::Success);
        enqueueForCore<TolvanClient::CoreAuthListener>(
            [tokens](TolvanClient::CoreAuthListener* listener) { listener->onAuthSuccess(tokens); });
    } else {
        sendAuthenticationState(ui::AuthenticationState::Completed);
        startClientCoreProxy();
    }
    publishAction(std::make_unique<communication::SendCampaignPayloadUpdateAction>(fundamentals::nullOpt));
}

void Application::handleAuthenticationFailure(bool denied)
{
    authentication::OnlineStateMonitor::Instance().handleSignInFailure();
    if (m_httpManager.isSignedIn()) {
        m_httpManager.signOut();
    }
    // With a core in place no login state is sent and the window is not raised. The denied flag
    // therefore matters only without a core: true gives LoginDenied, false gives LoginForm.
    if (m_clientCoreProxy) {
        Logger::Info("Authentication failed but ClientCoreProxy is already initialized. Will not show login form.");
    } else {
        Logger::Info("Authentication failed. Showing login form again.");
        // Without a window the login form cannot be filled in: say what to do instead, with the token
        // where no other local user reads it (a command line every user can read).
        Logger::Warning("The stored sign-in was refused: run tolvan-client --refreshTokenFile=<file> --force with a "
                        "new refresh token in a file only you can read (mode 0600), or --refreshTokenFile=- with it "
                        "on the standard input, then start the client again.");
        m_mainView.bringTopLevelWindowToFront(loginWindowType(), true);
        sendAuthenticationState(denied ? ui::AuthenticationState::LoginDenied : ui::AuthenticationState::LoginForm);
    }
    publishAction(std::make_unique<communication::QovAuthenticationFailureAction>());
}

void Application::sendAuthenticationState(ui::AuthenticationState state)
{
    // Recomputed on every call, so states have to be sent through here to keep the flag right:
    // LoginForm and LoginDenied set it, LoginInProgress and Completed clear it.
    m_onSignInPage = state == ui::AuthenticationState::LoginForm || state == ui::AuthenticationState::LoginDenied;
    m_mainView.sendAuthenticationState(state);
}

void Application::handleAuthenticationFailureOffline()
{
    Logger::Warning("Authentication failed but API is offline. Assuming persisted refresh token is valid.");
    // The user ID comes from UserDataMonitor, as no successful answer supplies one.
    // OnlineStateMonitor is not told of a failure here, unlike in handleAuthenticationFailure, and
    // this path starts no presence heartbeat itself.
    m_httpManager.setAsAuthenticatedOffline(website_data::UserDataMonitor::Instance().userId());
    if (!m_clientCoreProxy) {
        sendAuthenticationState(ui::AuthenticationState::Completed);
        startClientCoreProxy();
    }
    publishAction(std::make_unique<communication::QovAuthenticationSuccessAction>());
}

// These three may run on the thread of the request that refreshed the token: they log (never a
// token value), hand the tokens to the authenticator and queue work for the core.

void Application::onAccessTokenRefreshed(const http::AuthenticationTokens& tokens)
{
    Logger::Info("Access token refresh with result: {}.", tokens.status());
    if (tokens.userId() != 0) {
        Logger::Info("User signed to HTTP manager with ID {}.", tokens.userId());
    } else {
        Logger::Info("User isn't signed into HTTP manager.");
    }
    // The flag is read with load(), and m_clientCoreProxy is left alone, because this may run on a
    // request's thread while the main thread sets the proxy. A refresh that did not succeed is
    // logged and goes no further.
    if (tokens.status() == http::AuthenticationTokens::Status::Success && m_coreProxyExists.load()) {
        enqueueForCore<TolvanClient::CoreAuthListener>([tokens](TolvanClient::CoreAuthListener* listener) {
            listener->onAccessTokenRefreshedNotification(tokens);
        });
    }
}

void Application::onAuthSuccess(const http::AuthenticationTokens& tokens)
{
    Logger::Info("Authorization for user '{}' succeeded.", tokens.userId());
    m_authenticator.handleAccessTokenRefreshedExternally(tokens);
    if (m_coreProxyExists.load()) {
        enqueueForCore<TolvanClient::CoreAuthListener>(
            [tokens](TolvanClient::CoreAuthListener* listener) { listener->onAuthSuccess(tokens); });
    }
}

void Application::onAuthLost()
{
    Logger::Info("Authentication lost.");
    m_authenticator.forgetSignInTheServiceRefused();
    if (m_coreProxyExists.load()) {
        enqueueForCore<TolvanClient::CoreAuthListener>(
            [](TolvanClient::CoreAuthListener* listener) { listener->onAuthLost(); });
    }
}

void Application::visit(const communication::QovLogoutUserAction&)
{
    // Cleared before the restart is asked for: with a token still stored and keepLoggedIn on,
    // initializeLogin would sign the user straight in again.
    m_authenticator.clearPersistedCredentials();
    if (m_httpManager.isSignedIn()) {
        m_httpManager.signOut();
    } else if (authentication::OnlineStateMonitor::Instance().state() ==
               authentication::OnlineState::AuthorizedOffline) {
        // Covers the state handleAuthenticationFailureOffline leaves behind: the HTTP manager was
        // marked as authenticated without a sign-in, so the mark is cleared and signOut is not
        // called.
        m_httpManager.clearAuthentication();
    }
    emit restartClient(RestartContext::SignOut);
}

}  // namespace tolvan::client_application
