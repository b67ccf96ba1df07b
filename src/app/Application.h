#pragma once

#include "app/CoreProxyHandle.h"
#include "app/StopTokenExchangeWait.h"
#include "authentication/Authenticator.h"
#include "backend_apis/InternetConnectivityMonitor.h"
#include "browser/WindowStateMonitors.h"
#include "client_application/CommandDecision.h"
#include "client_application/ExperimentHandler.h"
#include "client_application/ExternalUrlHandler.h"
#include "client_application/PusherMessagesHandler.h"
#include "client_application/RestartContext.h"
#include "client_application/SingleGameModeHandler.h"
#include "client_application/TolvanDirectoriesSetupScheduler.h"
#include "client_base/QtApplicationWrapper.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_metrics/MetricsManager.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "connectivity/InternetConnectivityChecker.h"
#include "fundamentals/MetricsEnumerations.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ProductType.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpClientManager.h"
#include "presence/PresenceManager.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SleepController.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "ui/AuthenticationState.h"
#include "ui/JumpListController.h"
#include "ui/MainView.h"
#include "ui/TrayManager.h"
#include "update_management/ClientUpdateController.h"
#include "user_library/UserClientLanguageTracker.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tolvan::analytics {
class InitializationSampleRegistrar;
}
namespace tolvan::browser {
class ResourceProvider;
class WindowListener;
}  // namespace tolvan::browser

namespace tolvan::client_application {

class TaskbarButtonController;

// The interactive client's application object: owns and wires every long-lived service of a
// windowed run, signs the user in (stored token or login page), starts the client core once signed
// in, keeps it informed, and shuts everything down as a chain of steps. Main thread, except three
// token slots the HTTP manager may call from its own threads.
class Application : public QObject,
                    public communication::ActionMonitor,
                    public communication::ActionPublisher,
                    public communication::ActionVisitor {
    Q_OBJECT

public:
    using SteadyClock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    // How long each shut-down step may take before the chain goes on without it, unless the
    // "shutdownStepTimeout" setting says otherwise.
    static constexpr std::chrono::seconds defaultShutdownStepTimeout{30};
    // The stop's metrics step sends one event to the backend: a backend that does not answer keeps
    // the stop no longer than this (the step's requests are aborted after it), however long the
    // watchdog would wait for a silent component.
    static constexpr std::chrono::seconds metricsShutdownStepBound{2};
    // An exchange of the stored refresh token already sent when the stop begins is let end for at
    // most this long from the stop's beginning (it runs beside the metrics step).
    static constexpr std::chrono::seconds tokenExchangeStopBound = stopTokenExchangeBound;
    static constexpr std::chrono::seconds initialApiCheckTimeout{15};

    Application(std::unique_ptr<client_base::QtApplicationWrapper> qtApplication,
                fundamentals::Optional<ui::LauncherModeProduct> launcherModeProduct,
                fundamentals::Optional<ui::UpdateModeProduct> updateModeProduct,
                const fundamentals::Optional<std::string>& loginPayload, std::string browserLogLevel,
                browser::ResourceProvider& resourceProvider, browser::WindowListener& windowListener,
                const std::string& initialUrl, const fundamentals::metrics::ClientLaunchType& launchType,
                fundamentals::Optional<std::string> initialView, fundamentals::Optional<std::string> initialWindow,
                const fundamentals::SingleGameMode& singleGameMode,
                fundamentals::Optional<fundamentals::StreamingPlatform> streamingPlatform,
                const ui::MainView::BrowserHostFactory& browserHostFactory = {});
    ~Application() override;

    // What builds the client core's proxy after sign-in (the real proxy unless replaced); when it
    // makes none, the start of the core fails and the client shuts down with the error.
    void setCoreProxyFactory(CoreProxyFactory factory) { m_coreProxyFactory = std::move(factory); }
    // The clock and limit of the shut-down steps' watchdog; the clock must outlive the object.
    void setShutdownWatchdog(std::chrono::milliseconds stepTimeout, const SteadyClock& clock);

    void start();
    void performInitialApiStatusCheck();
    void processData();

    CoreProxyHandle& clientCoreProxy() const;
    bool hasClientCoreProxy() const { return m_clientCoreProxy != nullptr; }
    // Whether the client waits on its login form for someone to sign in (no stored sign-in, or one
    // that was refused), as against one whose sign-in is not decided yet. Main thread.
    bool onSignInPage() const { return m_onSignInPage; }

    void handleRequestShutdown();
    bool hasShutdownStarted() const { return m_shutdownStarted; }
    void requestPendingShutdown();
    void onCoreShutdownComplete();
    void completeApplicationShutdown();

    void handleSleep();
    void handleWakeUp();
    // What became of the link (ExternalUrlHandler::handleExternalUrl).
    CommandDecision handleExternalUrl(const std::string& url);
    // Asks the store, off the main thread and briefly, of what type the product is; `done` runs
    // on the main thread with the type, or empty when the store did not tell.
    void checkProductType(const fundamentals::ProductId& productId,
                          std::function<void(const fundamentals::Optional<fundamentals::ProductType>&)> done);
    void handleApplicationFocusStateChanged(const client_base::FocusState& state);
    void handleTrayStateChanged(const fundamentals::TrayState& state);
    void handleDraggableRegionPressed(const std::string& frameName);
    void checkForUpdates();
    bool hasTopLevelWindow() const;
    void bringTopLevelWindowToFront(bool force);
    // Another start of the client handed its arguments over, or the tray's "Show": the main window is
    // shown and raised (from the tray, the task bar or behind other windows), or the sign-in window
    // while it is open.
    void showWindowAgain();
    void showTrayIconBubble() {}
    void setMainWindowHandleInTaskbarController() {}
    void attachTrayManager(std::unique_ptr<ui::TrayManager> manager);
    // The client's icon left the system tray with the tray: a main window put away into it is
    // minimised, so that the task bar shows it.
    void handleTrayIconGone();

    void initializeLogin();
    void handleLaunchGame(const fundamentals::ProductId& productId);
    void handleInstall(const std::pair<fundamentals::ProductId, fundamentals::language::Language>& request);
    void handleInstallDlcs(const std::pair<fundamentals::ProductId, std::set<fundamentals::ProductId>>& request);
    void handleOpenGameView(const fundamentals::GameReleaseKey& key);
    void handleOpenStoreUrl(const std::string& url);

    // The parts, for the native application object and for inspection.
    ui::MainView& mainView() { return m_mainView; }
    http::HttpClientManager& httpManager() { return m_httpManager; }
    authentication::Authenticator& authenticator() { return m_authenticator; }
    client_metrics::MetricsManager& metricsManager() { return m_metricsManager; }
    // The communication service the push messages come from; a test queues messages on it.
    service_message_interchange::CommServiceInterface& commServiceInterfaceForTesting()
    {
        return m_commServiceInterface;
    }
    presence::PresenceManager& presenceManager() { return m_presenceManager; }
    backend_apis::InternetConnectivityMonitor& connectivityMonitor() { return m_connectivityMonitor; }
    browser::TrayStateMonitor& trayStateMonitor() { return m_trayStateMonitor; }
    TolvanClient::CoreNotificationQueue& coreNotificationQueue() { return m_coreNotificationQueue; }
    bool brandedLogin() const { return m_brandedLogin; }
    presence::Presence lastPresence() const { return m_lastPresence; }
    bool mainWindowActive() const { return m_mainWindowActive; }
    bool isShutdownPending() const { return m_shutdownPending; }
    bool hasJumpListController() const { return m_jumpListController.hasValue(); }
    bool hasClientUpdateController() const { return m_clientUpdateController != nullptr; }
    bool hasSingleGameModeHandler() const { return m_singleGameModeHandler != nullptr; }

    // The presence stored at the end of the previous run; online when none can be read.
    static presence::Presence retrieveLastPresence();
    // Whether the launcher-mode product names a store product.
    static bool isBrandedLogin(const fundamentals::Optional<ui::LauncherModeProduct>& product);

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const browser::QovAccessTokenExpiredForWebContentAction& action) override;
    void visit(const communication::FrontendInitializedAction& action) override;
    void visit(const communication::QovLoginSuccessAction& action) override;
    void visit(const communication::QovLogoutUserAction& action) override;
    void visit(const communication::QovRequestUserLoginAction& action) override;
    void visit(const communication::LoginTopLevelFrameLoadedAction& action) override;
    void visit(const communication::RequestClientShutdownAction& action) override;
    void visit(const browser::ShowRendererFailureDialogAction& action) override;
    void visit(const communication::CoreShutdownCompleteAction& action) override;
    void visit(const communication::MainViewShutdownCompleteAction& action) override;
    void visit(const communication::MetricsManagerShutdownAction& action) override;
    void visit(const backend_apis::SendFrontEndProblemReportAction& action) override;
    void visit(const communication::ShowMainWindowAction& action) override;
    void visit(const communication::HideMainWindowAction& action) override;
    void visit(const presence::PresenceChangeRequestedAction& action) override;
    void visit(const communication::SelfUpdateStateChangedAction& action) override;

    void connectAuthenticator();
    void connectInternetConnectivityChecker();
    void setUpHttpManager();
    void connectExternalUrlHandler();
    void connectMainView();
    void connectPusherMessageHandler();
    void connectPresenceManager();

signals:
    void applicationShutdownComplete();
    void applicationInitializationComplete();
    void clientCoreProxyConstructed();
    void restartClient(const tolvan::client_application::RestartContext& context);
    void openGameView(const tolvan::fundamentals::GameReleaseKey& key);
    void installGame(const tolvan::fundamentals::ProductId& productId,
                     const tolvan::fundamentals::language::Language& language);
    void installDlcs(const tolvan::fundamentals::ProductId& productId,
                     const std::set<tolvan::fundamentals::ProductId>& dlcs);
    void openStoreUrl(const std::string& url);
    void displayNativeError(const tolvan::error_handling::NonRecoverableErrorNotification& notification);
    void focusGame(const tolvan::fundamentals::GameReleaseKey& key, const std::vector<std::uint32_t>& processes);
    void checkForUpdatesFinished();

public slots:
    void onAccessTokenRefreshed(const tolvan::http::AuthenticationTokens& tokens);
    void onAuthSuccess(const tolvan::http::AuthenticationTokens& tokens);
    void onApiStatusChecked(const tolvan::connectivity::ApiStatus& status);
    void onAuthLost();
    void onBringMainWindowToFront(bool force);
    void onConnectivityChecked(bool available);
    void onCoreInitialized();
    void onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond& speed);
    void onReceivedNotAcceptableResponse();
    void onSignInFinished(const tolvan::authentication::AuthenticationMethod& method,
                          const tolvan::authentication::SignInResult& result);
    void onUpdateNotifications(unsigned count);
    void switchToMainWindow();
    void displayErrorShutdown(const tolvan::error_handling::NonRecoverableErrorNotification& notification);
    void onFocusGameExternalCommand(const tolvan::fundamentals::GameReleaseKey& key);
    void onPresenceExternallyChanged(tolvan::presence::Presence presence);
    void onShowInstallationScreenExternalCommand(const tolvan::fundamentals::ProductId& productId);

private:
    // The shut-down step whose completion the chain waits for.
    enum class ShutdownStep { None, Metrics, Core, MainView, TokenExchange, Done };

    void handleAuthenticationSuccess(const authentication::SignInResult& result);
    void handleAuthenticationFailure(bool denied);
    void handleAuthenticationFailureOffline();
    // Tells the pages the state of the sign-in and keeps whether that is the login form.
    void sendAuthenticationState(ui::AuthenticationState state);
    void startClientCoreProxy();
    void connectClientCoreProxy();
    void destroyClientCoreProxy();
    void openLoginWindowState();
    browser::WindowType loginWindowType() const;
    bool startsMinimised() const;
    std::chrono::milliseconds presenceInterval() const;
    void startPresenceHeartbeat();
    void awaitShutdownStep(ShutdownStep step);
    void awaitShutdownStep(ShutdownStep step, std::chrono::milliseconds bound);
    // Logs the end of the step awaited so far (its completion came, or its watchdog gave up on it).
    void endAwaitedShutdownStep();
    void checkShutdownWatchdog();
    void proceedAfterMetricsShutdown();
    // Waits for the exchanges of a refresh token under way, within what is left of their bound.
    void awaitTokenExchanges();
    // Goes on with the chain once the exchanges under way ended or their bound passed.
    void checkTokenExchanges();
    void proceedAfterTokenExchanges();
    void proceedAfterCoreShutdown();
    void proceedAfterMainViewShutdown();
    // Not named Call: GCC would take the base's Call type for it in the definition.
    template <typename Listener, typename CoreCall>
    void enqueueForCore(CoreCall&& call);

    std::unique_ptr<analytics::InitializationSampleRegistrar> m_sampleRegistrar;
    std::unique_ptr<client_base::QtApplicationWrapper> m_qtApplication;
    fundamentals::Optional<ui::LauncherModeProduct> m_launcherModeProduct;
    fundamentals::Optional<ui::UpdateModeProduct> m_updateModeProduct;
    bool m_brandedLogin;
    scheduling::SleepController m_sleepController;
    fundamentals::PauseSignal m_pauseSignal;
    http::HttpClientManager m_httpManager;
    fundamentals::StdChronoClock<std::chrono::steady_clock> m_clock;
    authentication::Authenticator m_authenticator;
    scheduling::OperationExecutor m_executor;
    presence::Presence m_lastPresence;
    client_metrics::MetricsManager m_metricsManager;
    ui::MainView m_mainView;
    std::unique_ptr<CoreProxyHandle> m_clientCoreProxy;
    // Set once the proxy exists and cleared before it goes, for the slots that run off the main
    // thread.
    std::atomic<bool> m_coreProxyExists{false};
    TolvanClient::CoreNotificationQueue m_coreNotificationQueue;
    backend_apis::InternetConnectivityMonitor m_connectivityMonitor;
    std::unique_ptr<ExternalUrlHandler> m_externalUrlHandler;
    std::unique_ptr<ui::TrayManager> m_trayManager;
    bool m_loginFrameLoaded = false;
    bool m_onSignInPage = false;
    bool m_mainWindowActive = false;
    bool m_shutdownStarted = false;
    bool m_shutdownPending = false;
    fundamentals::metrics::ClientLaunchType m_launchType;
    browser::ApplicationFocusStateMonitor m_focusStateMonitor;
    browser::TrayStateMonitor m_trayStateMonitor;
    connectivity::InternetConnectivityChecker m_connectivityChecker;
    fundamentals::Optional<ui::JumpListController> m_jumpListController;
    fundamentals::Optional<std::string> m_initialView;
    fundamentals::Optional<std::string> m_initialWindow;
    fundamentals::SingleGameMode m_singleGameMode;
    presence::PresenceManager m_presenceManager;
    service_message_interchange::CommServiceInterface m_commServiceInterface;
    PusherMessagesHandler m_pusherMessagesHandler;
    fundamentals::Optional<fundamentals::StreamingPlatform> m_streamingPlatform;
    std::unique_ptr<SingleGameModeHandler> m_singleGameModeHandler;
    service_message_interchange::ClientServiceInterface m_clientServiceInterface;
    TolvanDirectoriesSetupScheduler m_directoriesSetupScheduler;
    std::unique_ptr<TaskbarButtonController> m_taskbarButtonController;
    std::unique_ptr<update_management::ClientUpdateController> m_clientUpdateController;
    user_library::UserClientLanguageTracker m_userClientLanguageTracker;
    ExperimentHandler m_experimentHandler;

    CoreProxyFactory m_coreProxyFactory;
    QMetaObject::Connection m_authLostConnection;
    const SteadyClock* m_watchdogClock;
    std::chrono::milliseconds m_shutdownStepTimeout;
    ShutdownStep m_awaitedStep = ShutdownStep::None;
    std::chrono::steady_clock::time_point m_stepDeadline{};
    std::chrono::milliseconds m_stepBound{0};
    // The stop's wait for the exchanges of a refresh token under way; from the stop's beginning.
    std::unique_ptr<StopTokenExchangeWait> m_tokenExchangeWait;
};

}  // namespace tolvan::client_application
