/*
 * Starts the client core after sign-in, passes actions and outside commands on to the owned
 * services, and ends the run as a chain of awaited steps. startClientCoreProxy() builds and wires
 * the proxy, whose coreInitialized signal then leads to the main window. Commands for the core
 * throw or log a warning while no proxy exists. The stop goes through metrics, token exchanges,
 * core and main view; m_awaitedStep names the step waited for, and a completion that does not
 * match it is dropped. checkShutdownWatchdog() has to be called repeatedly during the stop, since
 * it ends overdue steps and the token wait.
 */
#include "analytics/InitializationSampleRegistrar.h"
#include "app/Application.h"
#include "backend_apis/SendFrontEndProblemReportAction.h"
#include "browser/ShowRendererFailureDialogAction.h"
#include "client_base/ClientIdentity.h"
#include "client_core/CoreNotification.h"
#include "client_core/JobQueueListener.h"
#include "communication/Actions.h"
#include "frontend_communication/WindowIds.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProcessEnd.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Version.h"
#include "http/HttpRequest.h"
#include "http/SynchronousRequest.h"
#include "http/TokenExchanges.h"
#include "localization/Translation.h"
#include "operating_system/DialogDisplayer.h"
#include "preferences/Preferences.h"
#include "presence/PresenceActions.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_management/InstalledProducts.h"
#include "scheduling/JobStateMonitor.h"
#include "service_library/Logger.h"
#include "service_library/StopSteps.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "ui/UiActions.h"
#include "website_data/UserDataMonitor.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsDownload.h"
#include "json/TextBounds.h"

#include <Poco/JSON/Object.h>

#include <QString>

#include <fmt/ostream.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace tolvan::client_application {

using preferences::Preferences;
using service_library::Logger;

namespace {

// Takes the step as a number because ShutdownStep is private to Application and cannot be named in
// this free function. The cases follow the order of that enum (None is 0, Metrics 1, up to
// TokenExchange 4), so a step inserted or moved there must be matched here, or the log names the
// wrong step.
const char* shutdownStepNameOf(int step)
{
    switch (step) {
    case 1:
        return "metrics manager shutdown";
    case 2:
        return "client core shutdown";
    case 3:
        return "main view shutdown";
    case 4:
        return "exchange of the stored refresh token";
    default:
        return "shutdown step";
    }
}

}  // namespace

// Double dispatch: the action calls back the visit() overload for its own type, so handling a new
// action takes an overload and no change here.
void Application::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

// The client core's proxy.

CoreProxyHandle& Application::clientCoreProxy() const
{
    // Throws instead of dereferencing null. Methods that may run before sign-in test
    // m_clientCoreProxy themselves and log a warning; those that call this accessor leave the
    // exception to their caller.
    if (!m_clientCoreProxy) {
        throw error_handling::TracedError("ClientCoreProxy has not been initialized yet.");
    }
    return *m_clientCoreProxy;
}

// Does no harm when there is no proxy, so the start of the core can call it unconditionally to
// drop an earlier one.
void Application::destroyClientCoreProxy()
{
    m_coreProxyExists.store(false);
    m_clientCoreProxy.reset();
}

// Failures do not leave this method: an exception from any step below ends in
// displayErrorShutdown(), which shows the error and asks for the shutdown.
void Application::startClientCoreProxy()
{
    try {
        const analytics::InitializationSampleRegistrar registrar(
            "clientCoreProxy", analytics::Tags{analytics::startedTag()}, analytics::Tags{analytics::finishedTag()});
        Logger::Info("Starting ClientCoreProxy.");
        if (!m_coreProxyFactory) {
            throw error_handling::TracedError("No client core is available to this application.");
        }
        // The arguments hold pointers to members and lambdas that capture this object, so what the
        // factory builds must not use them after the Application is gone. The presence and the
        // store locale are passed as functions and therefore read when asked for, while the API
        // status is the one known now.
        CoreProxyArguments arguments;
        arguments.launcherModeProduct = m_launcherModeProduct;
        arguments.updateModeProduct = m_updateModeProduct;
        arguments.sleepController = &m_sleepController;
        arguments.apiStatus = m_connectivityMonitor.apiStatus();
        arguments.initialView = m_initialView;
        arguments.singleGameMode = m_singleGameMode;
        arguments.commServiceInterface = &m_commServiceInterface;
        arguments.streamingPlatform = m_streamingPlatform;
        arguments.currentPresence = [this] { return m_presenceManager.currentPresence(); };
        arguments.storeLocale = [this] { return m_mainView.storeLocale(); };
        auto proxy = m_coreProxyFactory(arguments);
        if (!proxy) {
            throw error_handling::TracedError("The client core could not be created.");
        }
        // The earlier proxy goes only once the new one is known to exist, so a factory that throws
        // or returns null leaves the present proxy in place.
        destroyClientCoreProxy();
        m_clientCoreProxy = std::move(proxy);
        m_coreProxyExists.store(true);
        // Wired before startClientCore(), because a signal emitted while the core starts would
        // otherwise find no receiver, and a missed coreInitialized would mean no main window.
        connectClientCoreProxy();
        registrar.step("constructed");
        emit clientCoreProxyConstructed();
        m_clientCoreProxy->startClientCore(m_httpManager, m_pauseSignal, m_coreNotificationQueue);
        registrar.step("clientCoreStarted");
    } catch (const error_handling::NonRecoverableErrorNotification& notification) {
        displayErrorShutdown(notification);
    } catch (const std::exception& error) {
        displayErrorShutdown(
            error_handling::NonRecoverableErrorNotification("Error while initialising the application.", error));
    }
}

// Direct connections run the slot at once on the thread that emits, not on the receiver's, so a
// slot connected here must suit the thread its signal comes from. Qt drops the connections when
// the proxy is destroyed, which is why each new proxy has to pass through here again.
void Application::connectClientCoreProxy()
{
    auto* proxy = m_clientCoreProxy.get();
    connect(proxy, &CoreProxyHandle::jobQueueBusyStateChanged, &m_httpManager,
            &http::HttpClientManager::changeEnableDownloadSpeedCalculations, Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::bringMainWindowToFront, this, &Application::onBringMainWindowToFront,
            Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::coreInitialized, this, &Application::onCoreInitialized, Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::restartClient, this, &Application::restartClient, Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::updateNotifications, this, &Application::onUpdateNotifications,
            Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::userErrorNotification, this, &Application::displayErrorShutdown,
            Qt::DirectConnection);
    // In single-game mode the client lives only as long as its game: closing the game asks for the
    // shutdown.
    if (m_singleGameMode.enabled) {
        connect(
            proxy, &CoreProxyHandle::gameClosed, this,
            [this](const fundamentals::GameReleaseKey&) { handleRequestShutdown(); }, Qt::DirectConnection);
    }
    // qOverload picks one of several createPluginAuthWindow() signatures; a plain member pointer
    // would be ambiguous.
    connect(proxy, &CoreProxyHandle::openPluginAuthWindow, &m_mainView,
            qOverload<fundamentals::SupportedPlatform, const std::string&>(&ui::MainView::createPluginAuthWindow),
            Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::closePluginAuthWindow, &m_mainView, &ui::MainView::closePluginAuthWindow,
            Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::gameStarted, &m_presenceManager, &presence::PresenceManager::onGameStarted,
            Qt::DirectConnection);
    connect(proxy, &CoreProxyHandle::gameFinished, &m_presenceManager, &presence::PresenceManager::onGameFinished,
            Qt::DirectConnection);
    connect(&m_pusherMessagesHandler, &PusherMessagesHandler::userLibraryChanged, proxy,
            &CoreProxyHandle::onUserLibraryChanged, Qt::DirectConnection);
    connect(&m_pusherMessagesHandler, &PusherMessagesHandler::userChangedReleaseData, proxy,
            &CoreProxyHandle::onUserChangedReleaseData, Qt::DirectConnection);
    if (auto* handler = m_singleGameModeHandler.get()) {
        connect(proxy, &CoreProxyHandle::eulaResponseReady, handler, &SingleGameModeHandler::evaluateEulaResponse,
                Qt::DirectConnection);
        connect(proxy, &CoreProxyHandle::singleGameModePlayTaskNeedsHandling, handler,
                &SingleGameModeHandler::handlePlayTask, Qt::DirectConnection);
        connect(handler, &SingleGameModeHandler::showEulaScreen, proxy, &CoreProxyHandle::showEulaScreen,
                Qt::DirectConnection);
        connect(handler, &SingleGameModeHandler::launchGame, proxy, &CoreProxyHandle::scheduleSingleGameModeLaunch,
                Qt::DirectConnection);
        // Signal to signal: a failure of the handler leaves through the proxy's own error signal
        // and so reaches displayErrorShutdown() by the connection made above.
        connect(handler, &SingleGameModeHandler::failed, proxy, &CoreProxyHandle::userErrorNotification,
                Qt::DirectConnection);
    }
}

// Runs when the core reports itself ready; the main window has to exist before the initialisation
// is announced to the listeners of applicationInitializationComplete().
void Application::onCoreInitialized()
{
    {
        // The braces end the registrar's life as soon as the window is created, so its sample does
        // not take in the steps that follow.
        const analytics::InitializationSampleRegistrar registrar(
            "createMainWindow", analytics::Tags{analytics::startedTag()}, analytics::Tags{analytics::finishedTag()});
        m_mainView.createMainWindow();
    }
    clientCoreProxy().enableDesktopNotifications();
    analytics::registerInitializationSample("applicationInitialization", {analytics::finishedTag()});
    emit applicationInitializationComplete();
    const auto userId = website_data::UserDataMonitor::Instance().userId();
    // A user ID of 0 stands for nobody signed in. With ID 42 the line below ends in "logged-in
    // under the ID '42'.", with 0 in "logged-out.".
    const std::string loggedIn = userId != 0 ? fmt::format("in under the ID '{}'", userId) : std::string("out");
    Logger::ChannelInfo("QualityAssurance", "Tolvan Client version '{}' is fully initialised with the user logged-{}.",
                        fmt::streamed(client_base::tolvanVersion()), loggedIn);
    // Carries out a shutdown that was asked for while the core was still starting.
    // isCoreInitialized() must already be true here, or handleRequestShutdown() would only
    // postpone it again.
    if (m_shutdownPending) {
        handleRequestShutdown();
    }
}

void Application::switchToMainWindow()
{
    m_mainView.closeLoginWindow();
    // From here on requests to raise the window are honoured, and displayErrorShutdown() asks for
    // the stop through an action instead of a direct call. Set before the window is opened, so
    // that a request arriving meanwhile is not ignored.
    m_mainWindowActive = true;
    if (!startsMinimised()) {
        m_mainView.openMainWindow();
    } else {
        // Started at login, perhaps before the desktop's tray: put away as a closed window is.
        m_mainView.hideMainWindow();
    }
}

// Does nothing until switchToMainWindow() has run, so the core cannot raise the main window over
// the login window, and nothing in single-game mode.
void Application::onBringMainWindowToFront(bool force)
{
    if (!m_mainWindowActive) {
        return;
    }
    if (m_singleGameMode.enabled) {
        Logger::Info("Ignoring request to bring the main window to the top as the client is in single-game mode.");
        return;
    }
    m_mainView.bringTopLevelWindowToFront(browser::WindowType::Main, force);
}

void Application::bringTopLevelWindowToFront(bool force)
{
    onBringMainWindowToFront(force);
}

void Application::showWindowAgain()
{
    if (m_shutdownStarted) {
        return;
    }
    if (m_mainWindowActive) {
        Logger::Info("Showing the main window again.");
        onBringMainWindowToFront(true);
        // In single-game mode the call above left the window alone, so the tray state must not
        // claim that it was brought back.
        if (!m_singleGameMode.enabled) {
            handleTrayStateChanged(fundamentals::TrayState::NotMinimizedToTray);
        }
        return;
    }
    // Both conditions are needed: the type is optional and is dereferenced below.
    if (m_mainView.loginWindowOpen() && m_mainView.loginWindowType()) {
        Logger::Info("Showing the sign-in window again.");
        m_mainView.bringTopLevelWindowToFront(*m_mainView.loginWindowType(), true);
    }
}

void Application::onUpdateNotifications(unsigned count)
{
    // Without a proxy no game counts as running, so the second argument is true then, as it is
    // when the core tracks no game.
    const bool gameRunning = m_clientCoreProxy && m_clientCoreProxy->isTrackingGame();
    m_mainView.updateNotificationCount(count, !gameRunning);
}

// Hands the measured speed to the core's listeners through the queue. The bandwidth limit is read
// now and captured by value, so that speed and limit belong to the same moment even if the
// listener is called later.
void Application::onDownloadSpeedUpdate(const http::BytesPerSecond& speed)
{
    const bool limited = m_httpManager.isBandwidthLimitActive();
    m_coreNotificationQueue.enqueue(TolvanClient::makeCoreNotification<TolvanClient::JobQueueListener>(
        [speed, limited](TolvanClient::JobQueueListener* listener) {
            listener->onDownloadSpeedUpdate(speed, limited);
        }));
}

// The shut-down chain. Each step waits for its component's completion action; a watchdog lets the
// chain go on when one never comes, so that a silent component cannot keep the client from exiting.

void Application::handleRequestShutdown()
{
    if (m_shutdownStarted) {
        Logger::Debug("Ignoring request to shut down. Client is already shutting down.");
        return;
    }
    // From the stop's request on, no write waits long for another program's lock on a database: the
    // first steps of the stop write too (the user's recent language).
    sql_fundamentals::boundDatabaseWaitsForTheStop(sql_fundamentals::stopDatabaseWaitBound);
    // The process ends with this stop: work that outlasts its bound ends the process, not its owner.
    fundamentals::noteTheStopBegins();
    if (!m_clientCoreProxy || m_clientCoreProxy->isCoreInitialized()) {
        Logger::Info("Starting shutdown procedure.");
        service_library::logStopBegins("asked of the application");
        // Set before any component is told to stop, so that a further request caused by one of the
        // steps below is ignored and does not start a second chain.
        m_shutdownStarted = true;
        // No exchange of a refresh token begins from here on, one under way is let end, and none
        // that the service refuses deletes the stored token (StopTokenExchangeWait).
        m_tokenExchangeWait = std::make_unique<StopTokenExchangeWait>(m_httpManager.tokenExchanges(),
                                                                      m_watchdogClock->now(), tokenExchangeStopBound);
        // A sign-in lost from here on no longer reaches the slot behind this connection, which
        // could otherwise act on it in the middle of the stop.
        disconnect(m_authLostConnection);
        {
            // The braces limit the logged stop step to this one write; the metrics step begins
            // after it has ended.
            const service_library::StopStep store("the user's recent language stored",
                                                  service_library::StopWait::OtherProgram,
                                                  sql_fundamentals::stopDatabaseWaitBound);
            m_userClientLanguageTracker.shutdown();
        }
        // Armed before the component is asked to stop: a completion that arrives during the
        // shutdown() call would otherwise be dropped as outside its step, and the chain would wait
        // for the watchdog.
        awaitShutdownStep(ShutdownStep::Metrics);
        m_metricsManager.shutdown();
        m_presenceManager.onShutdownStarted();
        return;
    }
    Logger::Info("Postponing application shutdown till core is initialized.");
    // onCoreInitialized() or requestPendingShutdown() repeats the request later.
    m_shutdownPending = true;
}

// Harmless when nothing was postponed, and also after the stop has begun, since
// handleRequestShutdown() then returns at once.
void Application::requestPendingShutdown()
{
    if (m_shutdownPending) {
        handleRequestShutdown();
    }
}

void Application::awaitShutdownStep(ShutdownStep step)
{
    // The metrics step gets the smaller of the two limits: with the default of 30 s it is
    // min(30000, 2000) = 2000 ms, with a configured 500 ms it stays 500 ms. The template argument
    // is spelled out because the operands have different duration types.
    awaitShutdownStep(step, step == ShutdownStep::Metrics
                                ? std::min<std::chrono::milliseconds>(m_shutdownStepTimeout, metricsShutdownStepBound)
                                : m_shutdownStepTimeout);
}

// Makes the step the awaited one and starts its deadline. It overwrites the previous step, so
// endAwaitedShutdownStep() has to be called first, or the end of the old step is logged under the
// new name.
void Application::awaitShutdownStep(ShutdownStep step, std::chrono::milliseconds bound)
{
    m_awaitedStep = step;
    m_stepBound = bound;
    m_stepDeadline = m_watchdogClock->now() + m_stepBound;
    // The main loop runs while the step's component ends its work on threads of its own; the
    // exchange of a token waits for the authentication service.
    service_library::logStopStepBegins(shutdownStepNameOf(static_cast<int>(step)),
                                       step == ShutdownStep::TokenExchange ? service_library::StopWait::OtherProgram
                                                                           : service_library::StopWait::OwnThreads,
                                       m_stepBound);
}

// Only logs; m_awaitedStep keeps its value until the next awaitShutdownStep() or the assignment of
// Done.
void Application::endAwaitedShutdownStep()
{
    service_library::logStopStepEnds(shutdownStepNameOf(static_cast<int>(m_awaitedStep)));
}

// Returns without effect while the awaited step is within its time. A Core step armed at 10 s with
// a bound of 30 s is left alone at 39.9 s and given up at 40 s.
void Application::checkShutdownWatchdog()
{
    // No completion action announces the end of a token exchange, so this step is polled on each
    // call instead of only at its deadline. Running out of time here is an expected end and is not
    // logged as an error.
    if (m_awaitedStep == ShutdownStep::TokenExchange) {
        checkTokenExchanges();
        return;
    }
    if (m_awaitedStep == ShutdownStep::None || m_awaitedStep == ShutdownStep::Done ||
        m_watchdogClock->now() < m_stepDeadline) {
        return;
    }
    // Copied, and the bound logged, before going on: the proceed methods arm the next step and
    // overwrite both.
    const auto step = m_awaitedStep;
    Logger::Error("The {} did not complete within {} ms. Proceeding with application shutdown without it.",
                  shutdownStepNameOf(static_cast<int>(step)), m_stepBound.count());
    switch (step) {
    case ShutdownStep::Metrics:
        proceedAfterMetricsShutdown();
        break;
    case ShutdownStep::Core:
        proceedAfterCoreShutdown();
        break;
    case ShutdownStep::MainView:
        proceedAfterMainViewShutdown();
        break;
    default:
        break;
    }
}

void Application::visit(const communication::MetricsManagerShutdownAction&)
{
    // The completion may still come after the watchdog gave up on the step. Without this check it
    // would run the rest of the chain a second time.
    if (m_awaitedStep != ShutdownStep::Metrics) {
        Logger::Debug("Metrics manager shutdown completion arrived outside its shutdown step.");
        return;
    }
    Logger::Info("Metrics manager shutdown complete. Proceeding with application shutdown.");
    proceedAfterMetricsShutdown();
}

void Application::proceedAfterMetricsShutdown()
{
    endAwaitedShutdownStep();
    awaitTokenExchanges();
}

// The stop aborts every request next: an exchange of a refresh token under way is let end first,
// within what is left of its bound (StopTokenExchangeWait says what the stop does in each case).
void Application::awaitTokenExchanges()
{
    const auto now = m_watchdogClock->now();
    // When there is nothing to wait for, or the bound has already passed, the TokenExchange step
    // is skipped altogether and never becomes the awaited one.
    if (!m_tokenExchangeWait || m_tokenExchangeWait->check(now) != StopTokenExchangeWait::State::Waiting) {
        proceedAfterTokenExchanges();
        return;
    }
    // The bound is what remains since the beginning of the stop, not a fresh one, so time spent in
    // the metrics step is already counted.
    awaitShutdownStep(ShutdownStep::TokenExchange, m_tokenExchangeWait->left(now));
}

void Application::checkTokenExchanges()
{
    if (m_tokenExchangeWait &&
        m_tokenExchangeWait->check(m_watchdogClock->now()) == StopTokenExchangeWait::State::Waiting) {
        return;
    }
    endAwaitedShutdownStep();
    proceedAfterTokenExchanges();
}

// Cuts the network off, then stops the core if there is one, or goes straight to the main view.
// The core comes before the main view, so the windows still exist while it ends its work.
void Application::proceedAfterTokenExchanges()
{
    m_connectivityChecker.stop();
    m_httpManager.abortAllRequests();
    if (m_trayManager) {
        m_trayManager->shutdown();
    }
    if (m_clientCoreProxy) {
        // Armed before the request for the same reason as the metrics step: the core may report
        // its completion from within the call.
        awaitShutdownStep(ShutdownStep::Core);
        m_clientCoreProxy->handleRequestShutdown();
    } else {
        Logger::Info("No need to wait on ClientCoreProxy to shut down as it doesn't exist.");
        Logger::Info("Requesting main view shutdown.");
        awaitShutdownStep(ShutdownStep::MainView);
        m_mainView.requestShutdown();
    }
    // The flag is the inverse of the user's wish to stay signed in: true when keepLoggedIn() is
    // false.
    m_authenticator.shutdown(!Preferences::Instance().keepLoggedIn());
}

void Application::visit(const communication::CoreShutdownCompleteAction&)
{
    onCoreShutdownComplete();
}

// Reached through the action as well as by a direct call; the check makes the first arrival count
// and drops a second one.
void Application::onCoreShutdownComplete()
{
    if (m_awaitedStep != ShutdownStep::Core) {
        Logger::Debug("Client core shutdown completion arrived outside its shutdown step.");
        return;
    }
    proceedAfterCoreShutdown();
}

void Application::proceedAfterCoreShutdown()
{
    endAwaitedShutdownStep();
    Logger::Info("Requesting main view shutdown.");
    awaitShutdownStep(ShutdownStep::MainView);
    m_mainView.requestShutdown();
}

void Application::visit(const communication::MainViewShutdownCompleteAction&)
{
    if (m_awaitedStep != ShutdownStep::MainView) {
        Logger::Debug("Main view shutdown completion arrived outside its shutdown step.");
        return;
    }
    Logger::Info("Main view shutdown complete.");
    proceedAfterMainViewShutdown();
}

void Application::proceedAfterMainViewShutdown()
{
    endAwaitedShutdownStep();
    // Done silences the watchdog and makes late completions fall through their checks, so
    // completeApplicationShutdown() is not reached again by this route.
    m_awaitedStep = ShutdownStep::Done;
    completeApplicationShutdown();
}

// The presence manager and the executor are shut down while the proxy still exists. The signal
// comes last, so its receivers already find hasClientCoreProxy() false.
void Application::completeApplicationShutdown()
{
    Logger::Info("Main view shutdown complete. Metrics manager shutdown complete. Destroying ClientCoreProxy.");
    m_presenceManager.shutdown();
    m_executor.shutdown();
    destroyClientCoreProxy();
    emit applicationShutdownComplete();
}

void Application::visit(const communication::RequestClientShutdownAction&)
{
    handleRequestShutdown();
}

// The error is emitted before the stop is requested. Without an active main window the stop is
// requested directly; otherwise it is published as an action, which comes back through
// visit(RequestClientShutdownAction).
void Application::displayErrorShutdown(const error_handling::NonRecoverableErrorNotification& notification)
{
    Logger::Fatal("{}", notification.what());
    emit displayNativeError(notification);
    if (!m_mainWindowActive) {
        handleRequestShutdown();
    } else {
        publishAction(std::make_unique<communication::RequestClientShutdownAction>());
    }
}

// Actions and window operations.

void Application::visit(const communication::FrontendInitializedAction&)
{
    m_trayStateMonitor.handleTrayStateChanged(m_launchType == fundamentals::metrics::ClientLaunchType::Autostart
                                                  ? fundamentals::TrayState::MinimizedToTray
                                                  : fundamentals::TrayState::NotMinimizedToTray);
    if (!m_initialWindow) {
        return;
    }
    // Copied before the reset, which destroys the stored string. The reset makes the name count
    // once, so a frontend that initialises again does not reopen the window.
    const std::string name = *m_initialWindow;
    m_initialWindow.reset();
    if (frontend_communication::isChatWindow(name)) {
        publishAction(std::make_unique<communication::ShowMessagesWindowAction>());
    } else if (frontend_communication::isFriendsListWindow(name)) {
        publishAction(std::make_unique<communication::ShowFriendsWindowAction>());
    } else if (frontend_communication::isMainWindow(name)) {
        publishAction(std::make_unique<communication::ShowMainWindowAction>());
    } else if (frontend_communication::isSettingsWindow(name)) {
        publishAction(std::make_unique<communication::ShowSettingsWindowAction>());
    } else {
        Logger::Error("Unrecognized window: {}", name);
    }
}

void Application::visit(const browser::ShowRendererFailureDialogAction&)
{
    // No dialog is raised while the client is away in the tray.
    if (m_trayStateMonitor.trayState() != fundamentals::TrayState::NotMinimizedToTray) {
        return;
    }
    const auto language = Preferences::Instance().language();
    const localization::TranslationArguments arguments{
        {"appName", QString::fromStdWString(fundamentals::constants::applicationName).toStdString()}};
    operating_system::DialogDisplayer::current().displayDialog(
        operating_system::DialogSeverity::Error,
        localization::translationFor(localization::LocalizationItem::ErrorPopupTitle, language, arguments),
        localization::translationFor(localization::LocalizationItem::ApplicationRendererError, language, arguments));
}

void Application::visit(const communication::ShowMainWindowAction&)
{
    m_mainView.openMainWindow();
}

void Application::visit(const communication::HideMainWindowAction&)
{
    m_mainView.hideMainWindow();
}

void Application::visit(const presence::PresenceChangeRequestedAction& action)
{
    m_presenceManager.onPresenceChanged(action.presence());
}

void Application::visit(const backend_apis::SendFrontEndProblemReportAction& action)
{
    problem_reporter::legacy::ProblemReporter::Instance().frontEndProblemReport(action.type(), action.context(),
                                                                                action.error());
}

void Application::visit(const communication::SelfUpdateStateChangedAction& action)
{
    // Any state other than InProgress counts as the end of the check, whatever its result.
    if (action.state() != communication::SelfUpdateStateChangedAction::State::InProgress) {
        emit checkForUpdatesFinished();
    }
}

// Starts the same update check as checkForUpdates(), but without the action that stands for a
// click on the native button.
void Application::onReceivedNotAcceptableResponse()
{
    publishAction(std::make_unique<communication::CheckForSelfUpdateAction>());
}

// Outward direction: a presence changed elsewhere is announced as an action. A change asked for by
// the user interface goes the other way, through visit(PresenceChangeRequestedAction) to the
// presence manager.
void Application::onPresenceExternallyChanged(presence::Presence presence)
{
    publishAction(std::make_unique<presence::PresenceStatusUpdatedAction>(presence));
}

CommandDecision Application::handleExternalUrl(const std::string& url)
{
    return m_externalUrlHandler->handleExternalUrl(url);
}

void Application::handleApplicationFocusStateChanged(const client_base::FocusState& state)
{
    m_focusStateMonitor.handleApplicationFocusStateChanged(state);
}

void Application::handleTrayStateChanged(const fundamentals::TrayState& state)
{
    m_trayStateMonitor.handleTrayStateChanged(state);
}

void Application::handleDraggableRegionPressed(const std::string& frameName)
{
    publishAction(std::make_unique<ui::DraggableRegionPressedAction>(frameName));
}

void Application::checkForUpdates()
{
    publishAction(std::make_unique<communication::SelfUpdateNativeButtonClickedAction>());
    publishAction(std::make_unique<communication::CheckForSelfUpdateAction>());
}

bool Application::hasTopLevelWindow() const
{
    return m_mainView.hasTopLevelWindow();
}

void Application::attachTrayManager(std::unique_ptr<ui::TrayManager> manager)
{
    // A null manager is accepted: nothing is connected then, and the check handed to the main view
    // below reports that no icon is shown.
    m_trayManager = std::move(manager);
    if (m_trayManager) {
        auto* tray = m_trayManager.get();
        connect(&m_mainView, &ui::MainView::enableTrayNotification, this, [tray] { tray->enableNotification(); });
        connect(&m_mainView, &ui::MainView::disableTrayNotification, this, [tray] { tray->disableNotification(); });
    }
    // Asked at the moment a window is put away, so a tray that came or went since counts.
    m_mainView.setTrayIconShown([this] { return m_trayManager && m_trayManager->iconShown(); });
}

void Application::handleTrayIconGone()
{
    // Before the main window is active there is nothing to bring back, and during the stop the
    // window should not reappear in the task bar.
    if (m_mainWindowActive && !m_shutdownStarted) {
        m_mainView.minimiseHiddenMainWindow();
    }
}

// External commands.

void Application::handleLaunchGame(const fundamentals::ProductId& productId)
{
    // Throws when no core proxy exists, so the caller has to make sure that the user is signed in
    // and the core was started.
    clientCoreProxy().scheduleLaunchGameRequest(fundamentals::GameReleaseKey(productId), fundamentals::nullOpt, true,
                                                fundamentals::nullOpt);
}

// Emits focusGame() only if the core is initialised, tracks the game and knows its processes;
// otherwise the command ends with a warning.
void Application::onFocusGameExternalCommand(const fundamentals::GameReleaseKey& key)
{
    if (!m_clientCoreProxy || !m_clientCoreProxy->isCoreInitialized()) {
        Logger::Warning("Can't process focus game command (GRK: {}), because client core doesn't exist.",
                        fmt::streamed(key));
        return;
    }
    if (!m_clientCoreProxy->isTrackingGame(key)) {
        Logger::Warning("Can't focus a game (GRK: {}) that isn't running!", fmt::streamed(key));
        return;
    }
    const auto processes = m_clientCoreProxy->processesForGame(key);
    if (processes) {
        emit focusGame(key, *processes);
    } else {
        Logger::Warning("No processes detected for game {}.", fmt::streamed(key));
    }
}

// Refuses products that are installed or that a scheduled job already changes, so that no second
// installation is offered. It needs the proxy to exist but, unlike the focus command, does not ask
// whether the core is initialised.
void Application::onShowInstallationScreenExternalCommand(const fundamentals::ProductId& productId)
{
    if (product_management::InstalledProducts::Instance().hasProduct(productId)) {
        Logger::Warning("Cannot show installation screen for '{}', because it's already installed.",
                        fmt::streamed(productId));
        return;
    }
    if (scheduling::JobStateMonitor::Instance().scheduledJobChangesProduct(productId)) {
        Logger::Warning("Cannot show installation screen for '{}', because it already has a scheduled job.",
                        fmt::streamed(productId));
        return;
    }
    if (!m_clientCoreProxy) {
        Logger::Warning("Cannot show installation screen for '{}', because the Client is not ready yet.",
                        fmt::streamed(productId));
        return;
    }
    m_clientCoreProxy->handleInstallationScreenRequest(productId, frontend_communication::LoginTypes::Login);
}

void Application::handleInstall(const std::pair<fundamentals::ProductId, fundamentals::language::Language>& request)
{
    // A plain install names no DLCs and goes to the library path from the preferences, in the
    // language the request brought.
    clientCoreProxy().handleInstallProductRequest(ui::ProductSyncRequest(
        request.first, {}, request.second, Preferences::Instance().libraryPath(), true, true, false));
}

void Application::handleInstallDlcs(
    const std::pair<fundamentals::ProductId, std::set<fundamentals::ProductId>>& request)
{
    const auto installed = product_management::InstalledProducts::Instance().tryProduct(request.first);
    if (!installed) {
        Logger::Warning("Product with specified productId is not installed {}.", fmt::streamed(request.first));
        return;
    }
    // Works on a copy, so the installation record stays unchanged, and sends the union: with DLCs
    // 1 and 2 installed and 2 and 3 requested, the set becomes 1, 2, 3. Language and path come
    // from the existing installation, not from the preferences.
    std::set<fundamentals::ProductId> dlcs = installed->buildIdentification.dlcs;
    dlcs.insert(request.second.begin(), request.second.end());
    clientCoreProxy().handleInstallProductRequest(ui::ProductSyncRequest(
        request.first, dlcs, installed->buildIdentification.language, installed->installPath(), true, true, false));
}

void Application::handleOpenGameView(const fundamentals::GameReleaseKey& key)
{
    clientCoreProxy().handleTolvanProtocolGameViewRequest(key);
}

void Application::handleOpenStoreUrl(const std::string& url)
{
    clientCoreProxy().handleOpenStoreUrlRequest(url);
}

// The executor runs the first lambda and hands its result to the second, or its exception to the
// third; `done` gets an empty value for a failed request, an unsuccessful response and an
// unreadable answer alike.
void Application::checkProductType(const fundamentals::ProductId& productId,
                                   std::function<void(const fundamentals::Optional<fundamentals::ProductType>&)> done)
{
    using Type = fundamentals::Optional<fundamentals::ProductType>;
    // The task outlives this call, so the product ID is captured by value. The HTTP manager is
    // captured by reference, which holds because it is declared before the executor and is
    // therefore destroyed after it.
    m_executor.runProducer<Type>(
        "Reading the product type for a handed-over install",
        [&sender = m_httpManager, productId](const fundamentals::AbortSignal& abortSignal) -> Type {
            http::HttpRequest request = website_data_legacy::createDownloadProductDetailsRequest(
                productId, fundamentals::language::defaultClientLanguage, sender.isSignedIn());
            // The start that handed the command over waits for the answer.
            request.timeout = std::chrono::seconds(5);
            http::HttpResponse response;
            // One attempt only: retries would multiply the five seconds set above. The abort
            // signal is passed on so that the request can be given up when the executor is told to
            // stop.
            const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                                      http::synchronous_request::RetryPolicy::OnlyOnce,
                                                                      abortSignal, fundamentals::stdChronoClock);
            if (state != http::synchronous_request::RequestState::Ready || !response.isSuccess()) {
                return fundamentals::nullOpt;
            }
            // Read as the client reads every product's details.
            const auto answer = json::parseBoundedText(response.content.toStdString(), json::answerTextBounds,
                                                       "The product details answer")
                                    .extract<Poco::JSON::Object::Ptr>();
            // Guards the dereference below. An answer whose top level is not a JSON object does
            // not get this far: extract() throws, and the error lambda reports it.
            if (answer.isNull()) {
                return fundamentals::nullOpt;
            }
            return website_data_legacy::ProductDetails(*answer, fundamentals::language::defaultClientLanguage,
                                                       std::chrono::system_clock::now())
                .productType;
        },
        [done](Type&& type) { done(type); },
        [done, productId](const std::exception& error) {
            Logger::Warning("Could not read the type of product {}: {}", productId.str(), error.what());
            done(fundamentals::nullOpt);
        });
}

}  // namespace tolvan::client_application
