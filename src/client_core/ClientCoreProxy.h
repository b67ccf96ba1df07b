#pragma once

#include "client_application/ExternalEventInterfaces.h"
#include "client_application/RestartContext.h"
#include "client_base/FolderType.h"
#include "client_core/ClientCoreParts.h"
#include "client_core/ClientCoreProxyListeners.h"
#include "client_core/ClientCoreProxyMonitors.h"
#include "client_core/ClientCoreProxyPublishers.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "connectivity/ApiStatus.h"
#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "frontend_communication/BrowsePathRequest.h"
#include "frontend_communication/GameViewTabId.h"
#include "frontend_communication/LoginTypes.h"
#include "frontend_communication/OverlayFrontendInitData.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StreamingPlatform.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestHeaders.h"
#include "presence/PresenceInformation.h"
#include "product_storage/TolvanDbInitialization.h"
#include "scheduling/OperationExecutor.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "ui/LauncherModeProduct.h"
#include "ui/ProductSyncRequest.h"
#include "ui/UiEventsMonitor.h"
#include "ui/UpdateModeProduct.h"
#include "website_data/StoreLocale.h"
#include "website_data/WebCacheDownloaderInterface.h"

#include <QObject>

#include <Poco/BasicEvent.h>
#include <Poco/EventArgs.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::client::app {
class AutoUpdateController;
class PrivateChannelPasswordController;
class QovActionReceiver;
}  // namespace tolvan::client::app
namespace tolvan::client_application {
class CommandDecisionSink;
class ExternalEvent;
class GameImportController;
}  // namespace tolvan::client_application
namespace tolvan::external_platforms {
class ExternalPlatformsController;
class PlatformsConnectionStatusMonitor;
class PlatformStoppedAction;
class ShowLoginStepAction;
namespace chat {
class ChatBackend;
}
}  // namespace tolvan::external_platforms
namespace tolvan::desktop_notifications {
class DesktopNotifications;
namespace internals {
class DesktopNotificationsImplInterface;
}
}  // namespace tolvan::desktop_notifications
namespace tolvan::frontend_communication {
class OverlaysMessenger;
}
namespace tolvan::fundamentals {
class PauseSignal;
}  // namespace tolvan::fundamentals
namespace tolvan::game_tracking {
class GamePlay;
class GameTimeEventData;
}  // namespace tolvan::game_tracking
namespace tolvan::process_launching {
class ProcessInfo;
}
namespace tolvan::sql_fundamentals {
class PlayTask;
}
namespace tolvan::http {
class HttpManager;
}
namespace tolvan::plugin_platform {
class PersistentKeyValueStorageManager;
class PluginManager;
}  // namespace tolvan::plugin_platform
namespace tolvan::preferences {
class Preferences;
}  // namespace tolvan::preferences
namespace tolvan::scheduling {
class ActionThreadsDispatcher;
class SleepController;
}  // namespace tolvan::scheduling
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
class CommServiceInterface;
}  // namespace tolvan::service_message_interchange
namespace tolvan::ui {
struct MultiplayerSessionInfo;
}
namespace tolvan::user_library {
class GamePiecesSink;
class GamesPiecesRequestScheduler;
class GamesRequestScheduler;
class PlayTaskManager;
class QueryPiecesRequestScheduler;
}  // namespace tolvan::user_library
namespace tolvan::website_data {
class WebCacheDownloader;
struct UserData;
}  // namespace tolvan::website_data

namespace TolvanClient {

class ClientCore;
class CoreNotificationQueue;
class SettingsChangedReceiver;

// What the proxy makes; a test swaps a part to watch it. Every empty function means the real one.
struct ClientCoreProxyParts {
    // The core's own parts, handed to it by startClientCore.
    ClientCoreParts coreParts;
    // Called with each core made, before anything else reaches it.
    std::function<void(ClientCore&)> coreCreated;
    // The clock of the periodic product check.
    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* timerClock = nullptr;
    // The clock of the proxy's waits: the campaign sent at log-in waits on it for the core.
    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* waitClock = nullptr;
    // The clock of the game runners' waits and play time; empty means the steady clock.
    const tolvan::fundamentals::SimpleClock<std::chrono::steady_clock>* gameClock = nullptr;
    // Whether the communication service is kept running across sign-ins; empty means the
    // configuration's value.
    std::function<bool()> keepCommServiceAlive;
    // The running executable's path, for the plug-in locations; empty means the real one.
    std::function<std::string()> executablePath;
    // The overlay's start-up data; empty means frontend_communication::buildOverlayFrontendInitData.
    std::function<std::string(const tolvan::fundamentals::ProductId&,
                              const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>&,
                              tolvan::preferences::Preferences&, std::uint64_t, const std::string&, const std::string&,
                              const tolvan::fundamentals::Optional<bool>&,
                              const tolvan::fundamentals::Optional<std::vector<std::string>>&, bool, const std::string&,
                              const tolvan::frontend_communication::PlatformConnections&,
                              const tolvan::presence::PresenceInformation&)>
        overlayInitData;
    // What shows the desktop notifications; empty means the platform's own.
    std::function<std::shared_ptr<tolvan::desktop_notifications::internals::DesktopNotificationsImplInterface>()>
        desktopNotificationsBackend;
};

// The user-interface side of the client core, on the main thread. It owns the core and the
// components that link it with game play, the overlay, the pages and the other platforms; it
// receives the core's notifications as every listener, and reports to the application through Qt
// signals and Poco events.
class ClientCoreProxy : public QObject,
                        public ClientCoreProxyListeners,
                        public ClientCoreProxyPublishers,
                        public ClientCoreProxyMonitors,
                        public tolvan::communication::ActionVisitor,
                        public tolvan::client_application::ExternalEventSignaler,
                        public tolvan::client_application::ExternalEventScheduler {
    Q_OBJECT

public:
    // The game a page asked to import from a folder that the user is still to choose.
    struct ImportFolderArgs {
        tolvan::fundamentals::ProductId productId;
        std::string gameTitle;
    };
    struct FindExecutableArgs {
        tolvan::fundamentals::GameReleaseKey releaseKey;
        tolvan::fundamentals::Optional<unsigned int> playTaskId;
    };

    Poco::BasicEvent<Poco::EventArgs> addOfflineGameEvent;
    Poco::BasicEvent<const std::string> gameInstalledEvent;
    Poco::BasicEvent<std::shared_ptr<tolvan::frontend_communication::BrowsePathRequest>> browsePathEvent;
    Poco::BasicEvent<Poco::EventArgs> contentPageLoadedEvent;
    Poco::BasicEvent<const std::string> goToPathLocationRequestedEvent;
    Poco::BasicEvent<const ImportFolderArgs> importFolderEvent;
    Poco::BasicEvent<const FindExecutableArgs> findExecutableEvent;

    ClientCoreProxy(
        const tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct>& launcherModeProduct,
        const tolvan::fundamentals::Optional<tolvan::ui::UpdateModeProduct>& updateModeProduct,
        const tolvan::scheduling::SleepController& sleepController, tolvan::connectivity::ApiStatus apiStatus,
        tolvan::fundamentals::Optional<std::string> clientPageStartArgument,
        const tolvan::fundamentals::SingleGameMode& singleGameMode,
        tolvan::service_message_interchange::CommServiceInterface& commService,
        const tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform>& streamingPlatform,
        std::function<tolvan::presence::PresenceInformation()> presenceInformationProvider,
        std::function<tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>()> storeLocaleProvider,
        ClientCoreProxyParts parts = {});
    ~ClientCoreProxy() override;
    ClientCoreProxy(const ClientCoreProxy&) = delete;
    ClientCoreProxy& operator=(const ClientCoreProxy&) = delete;

    // Start-up.
    void startClientCore(tolvan::http::HttpManager& http, tolvan::fundamentals::PauseSignal& pause,
                         CoreNotificationQueue& queue);
    bool isCoreConstructed() const;
    bool isCoreInitialized() const;
    // The main-thread step, every 0.1 s.
    void serviceCalls();
    void startPeriodicCheckTimer();
    // Null while there is no core.
    ClientCore* core() const { return m_core.get(); }
    // Null until the platforms manager is initialised.
    const tolvan::plugin_platform::PluginManager* pluginManager() const { return m_pluginManager.get(); }
    // Null until the core is initialised and again once the shut-down began.
    const tolvan::user_library::GamesPiecesRequestScheduler* gamesPiecesRequestScheduler() const
    {
        return m_gamesPiecesRequestScheduler.get();
    }
    const tolvan::external_platforms::ExternalPlatformsController* externalPlatformsController() const
    {
        return m_externalPlatformsController.get();
    }

    // Shut-down: the first link of the proxy; the second is onShutdownPreparationComplete.
    void handleRequestShutdown();

    // Starts the plug-in manager and the external-platforms controller once the core is initialised.
    void initializePlatformsManager();

    // Requests of the application and the pages that reach the core.
    // The main window's top frame has loaded; the same as handleTopFrameLoadedEvent.
    void handleContentPageLoaded();
    // Prepares the launcher-mode game first when there is one; either way the client page then
    // starts (onClientPageInitializationReady), which raises contentPageLoadedEvent.
    void handleTopFrameLoadedEvent() override;
    bool isClientPageInitialized() const { return m_clientPageInitialized; }

    // Importing games already on disk (main thread). The pages' import of one game raises
    // importFolderEvent; the application answers with installGameInSelectedLocation.
    void handleImportFolderRequested(const tolvan::fundamentals::GameReleaseKey& key, const std::string& gameTitle);
    // Both raise addOfflineGameEvent; the application answers with scanAndImport.
    void handleAddOfflineGameRequested() override;
    void onPagesControllerAddOfflineGame(Poco::EventArgs& args);
    // An empty folder means that the user cancelled the choice.
    void scanAndImport(const tolvan::fundamentals::Optional<tolvan::file_system::Path>& folder);
    void visit(const tolvan::communication::ScanAndImportStateChangeAction& action) override;

    // The remaining requests of the pages, the menu and the application (main thread).
    void onShowSettingsWindowRequest();
    void handleOpenStoreUrlRequest(const std::string& url);
    // A push message told that the user's library or one release's data changed at the service: the
    // cached pieces of every cached game, or of that release, are pulled from the backends again.
    // Nothing while the proxy holds no core.
    void onUserLibraryChanged();
    void onUserChangedReleaseData(const tolvan::fundamentals::GameReleaseKey& key);
    void handleFocusMainWindow() override;
    // Raises browsePathEvent with the request.
    void handleBrowsePath(const std::shared_ptr<tolvan::frontend_communication::BrowsePathRequest>& request) override;
    void handleLoadPageError(const std::string& text) override;
    void handleApplicationUpdateRequest() override;
    void handleEulaResponse(const tolvan::fundamentals::GameReleaseKey& key, bool accepted) override;
    void handlePauseDownloadsWhenPlayingChanged(bool value);
    void handleLanguageChanged(const tolvan::fundamentals::language::Language& language);
    // Raises goToPathLocationRequestedEvent with the game's installation or screenshot folder.
    void handleShowFolderRequested(const tolvan::fundamentals::GameReleaseKey& key,
                                   tolvan::client_base::FolderType type);
    void handleVerifyGame(const tolvan::fundamentals::ProductId& productId);
    void handleCheckForUpdates(const tolvan::fundamentals::GameReleaseKey& key, bool forceUpdate);
    void visit(const tolvan::communication::QovUpdateGameAction& action) override;
    void handleLogoutRequest();
    // Processed only once the core is constructed, initialised and has its job queue; dropped
    // with a warning before.
    void handleExternalEvent(std::unique_ptr<tolvan::client_application::ExternalEvent> event);
    // Sends the campaign stored for log-in once the core is initialised.
    void scheduleSendCampaignParameters();

    // Installs, details and game views for the pages and the overlay.
    void handleInstallProductRequest(const tolvan::ui::ProductSyncRequest& request) override;
    void installGameInSelectedLocation(const std::string& path, const tolvan::fundamentals::ProductId& productId,
                                       const std::string& gameTitle);
    void handleFetchProductDetailsForFrontend(const std::set<tolvan::fundamentals::ProductId>& productIds,
                                              bool force) override;
    void handleShowGameViewRequest(const tolvan::fundamentals::GameReleaseKey& key,
                                   tolvan::frontend_communication::GameViewTabId tab);
    void handleTolvanProtocolGameViewRequest(const tolvan::fundamentals::GameReleaseKey& key);
    void handleUpdateGameViewInformation(const tolvan::fundamentals::ProductId& productId) override;
    void fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId, bool refresh) const;

    // The installation screen.
    void handleInstallationScreenRequest(const tolvan::fundamentals::ProductId& productId,
                                         tolvan::frontend_communication::LoginTypes loginType) override;
    void handleLoginPopupClosed();
    void handleInstallationScreenDataRequest(const tolvan::fundamentals::ProductId& productId) override;

    // The downloads list and its job items.
    void handleDownloadsListPauseAll() override;
    void handleDownloadsListResumeAll() override;
    void handleDownloadsListClear() override;
    void handleJobRemovalRequested(const unsigned& jobId) override;
    void handleJobReordering(const std::vector<unsigned int>& jobIds) override;
    void handleJobItemOpened(const std::string& path) override;
    void handleUpdateNotifications(unsigned notificationCount) override;
    void handleRetryRequest(const tolvan::fundamentals::GameReleaseKey& key);
    void handleAbortCurrentTask(const tolvan::fundamentals::GameReleaseKey& key);

    // The web cache's downloads.
    void onResourceForGameDownloaded(const tolvan::fundamentals::GameReleaseKey& key,
                                     tolvan::website_data::WebCacheDownloaderRequestStatus status);
    void onResourceUserDataDownloaded(const tolvan::website_data::UserData& userData,
                                      tolvan::website_data::WebCacheDownloaderRequestStatus status);

    // Desktop notices start once the core is initialised; null until then.
    void enableDesktopNotifications();
    const tolvan::desktop_notifications::DesktopNotifications* desktopNotifications() const
    {
        return m_desktopNotifications.get();
    }
    const tolvan::frontend_communication::OverlaysMessenger& overlaysMessenger() const { return *m_overlaysMessenger; }
    tolvan::frontend_communication::OverlaysMessenger& overlaysMessenger() { return *m_overlaysMessenger; }
    tolvan::client::app::QovActionReceiver& actionReceiver() { return *m_actionReceiver; }
    tolvan::website_data::WebCacheDownloader* webCacheDownloader() { return m_webCacheDownloader.get(); }
    tolvan::game_tracking::GamePlay& gamePlay() const { return *m_gamePlay; }
    tolvan::fundamentals::PauseState currentPauseState() const { return m_pauseState; }

    // CoreAuthListener.
    void onAuthSuccess(const tolvan::http::AuthenticationTokens& tokens) override;
    void onAuthLost() override;
    void onAccessTokenRefreshedNotification(const tolvan::http::AuthenticationTokens& tokens) override;
    // CoreStatusListener.
    void onApiStatusChanged(const tolvan::connectivity::ApiStatus& status) override;
    void onInternetConnectionStateChanged(const bool& connected) override;
    void onPauseStateChanged(const tolvan::fundamentals::PauseState& state) override;
    void onCoreInitialized(const InitializationData& data) override;
    void onShutdownPreparationComplete() override;
    // ExtrasDownloadListener.
    void onExtraDownloadResult(const std::string& gameName, const std::string& extraName,
                               tolvan::product_management::ProductOperationResult result) override;
    // ImportingOfflineGamesListener.
    void onOfflineGameAdded(const tolvan::fundamentals::ProductId& productId, const std::string& installationPath,
                            const std::set<tolvan::fundamentals::ProductId>& dlcs) override;
    // JobQueueListener.
    void
    onJobQueueStateChanged(const std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>& jobs) override;
    void onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond& speed, bool bandwidthLimitActive) override;
    // ProductDataListener.
    void onProductDetailsFetched(const tolvan::website_data_legacy::ProductDetails& details, bool flag) override;
    void onProductDetailsFetchedForOverlay(const std::deque<tolvan::website_data_legacy::ProductDetails>& details,
                                           unsigned int requestId) override;
    void onProductDetailsFetchedForOverlayInit(
        const tolvan::fundamentals::ProductId& productId,
        const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>& details, bool flag,
        const std::string& text) override;
    void onBuildsListFetched(const tolvan::content_system::BuildsList& buildsList) override;
    void onProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration) override;
    // GameSessionListener.
    void onGameSessionSuccessful(const tolvan::game_tracking::GameSession& session) override;
    void startSession(const tolvan::game_tracking::LaunchRequest& request,
                      const tolvan::offline_products::MiniManifestContents& miniManifest, bool flag) override;
    void startSessionFailed(const tolvan::fundamentals::ProductId& productId) override;
    // InstallationScreenDataListener.
    void onInstallationScreenDataFetched(const tolvan::website_data::InstallationData& data) override;
    void onShowInstallationScreenRequest(const tolvan::fundamentals::ProductId& productId) override;
    void onShowGameViewScreenRequest(const tolvan::fundamentals::ProductId& productId) override;
    // ImportingSingleOfflineGameListener.
    void onOfflineSingleGameAddingStarted(const tolvan::fundamentals::ProductId& productId) override;
    void onOfflineSingleGameAdded(const tolvan::fundamentals::ProductId& productId,
                                  const std::string& gameTitle) override;
    void onOfflineSingleGameFailed(const tolvan::fundamentals::ProductId& productId,
                                   const std::string& gameTitle) override;
    // GameViewManagementListener.
    void onCloudSyncProgressUpdate(const tolvan::fundamentals::ProductId& productId, unsigned int progress) override;
    void onCloudSyncFinished(const tolvan::fundamentals::ProductId& productId) override;
    void onClientPageInitializationReady() override;
    // ProductSyncListener.
    void onPrepareProductInstallationSuccess(const std::shared_ptr<tolvan::ui::ProductPresentationData>& data) override;
    void onPrepareProductInstallationFailed(const ProductId& productId, const OptionalDetails& details,
                                            const std::string& gameTitle,
                                            tolvan::product_management::ProductOperationResult result) override;
    void onProductInstallSuccess(const ProductId& productId, const std::set<ProductId>& installedDlcs,
                                 const OptionalDetails& details,
                                 tolvan::product_modification::ProductOperationState state,
                                 unsigned long long number) override;
    void onProductInstallFailed(const ProductId& productId, const OptionalDetails& details,
                                const tolvan::product_management::ProductOperationResultWithParam& result,
                                tolvan::product_modification::ProductOperationState state) override;
    void onProductInstallAborted(const ProductId& productId,
                                 tolvan::product_modification::ProductOperationState state) override;
    void onProductStateChanged(const ProductId& productId) override;
    void onSyncPhaseChange(const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>& phase) override;
    void onProductUninstallFinished(const ProductId& productId, const std::set<ProductId>& dlcs,
                                    const std::string& gameTitle, bool success) override;
    void onGameRemovedDueToRollback(const ProductId& productId, const std::string& gameTitle) override;
    void onRollbackCompleteGamePreserved(const ProductId& productId) override;
    void
    onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest& request,
                                           const OptionalDetails& details,
                                           const tolvan::client_application::CommandDecisionSink& decision) override;
    void
    onProductDetailsFetchedForProductOperationNotification(tolvan::product_modification::ProductOperationState state,
                                                           const ProductId& productId, const std::string& gameTitle,
                                                           const OptionalDetails& details, bool success) override;
    void onProductDetailsForCloudStorageSyncResultNotification(const ProductId& productId, const std::string& text,
                                                               const OptionalDetails& details, bool success) override;
    void onCloudSyncConflict(
        const std::string& text, const ProductId& productId,
        tolvan::service_message_interchange::CloudSyncContext context, const OptionalDetails& details,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>& conflict) override;
    void onCloudSyncQuotaExceeded(
        const std::string& text, const ProductId& productId, const OptionalDetails& details,
        tolvan::service_message_interchange::CloudSyncContext context,
        tolvan::fundamentals::Optional<SecondsTimePoint> time,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>& quota)
        override;
    void onCloudSyncResult(const ProductId& productId,
                           tolvan::protocols::communication_service::SynchronizationModifierFlag flag,
                           tolvan::service_message_interchange::CloudSyncResult result) override;
    void onBaseProductIdOrDetailsFetched(const tolvan::fundamentals::Optional<ProductId>& baseProductId,
                                         const OptionalDetails& details,
                                         tolvan::frontend_communication::GameViewTabId tab) override;

    // ActionMonitor and ActionVisitor.
    void handleAction(const tolvan::communication::Action& action) override;
    using tolvan::communication::ActionVisitor::visit;
    void visit(const tolvan::communication::QovOnlineStateChangedAction& action) override;
    void visit(const tolvan::communication::InternetConnectivityChangedAction& action) override;
    void visit(const tolvan::external_platforms::ShowLoginStepAction& action) override;
    void visit(const tolvan::external_platforms::PlatformStoppedAction& action) override;

    // ExternalEventSignaler and ExternalEventScheduler.
    void bringMainWindowToFront(bool makeTopMost) override;
    void notifyAboutExternalInstallation(const tolvan::fundamentals::ProductId& productId, const std::string& path,
                                         tolvan::offline_products::AddOfflineProductResult result) override;
    void scheduleLaunchGameRequest(const tolvan::fundamentals::GameReleaseKey& releaseKey,
                                   const tolvan::fundamentals::Optional<std::uint32_t>& playTaskNumber,
                                   bool showGameView,
                                   const tolvan::fundamentals::Optional<std::string>& extraArguments) override;

    void userDataChanged(tolvan::website_data::UserData& data);

    // Game launches (main thread). The tracker of the games the proxy launched.
    tolvan::game_tracking::GamePlay& gamePlay() { return *m_gamePlay; }
    void scheduleSingleGameModeLaunch(const tolvan::fundamentals::GameReleaseKey& releaseKey,
                                      const tolvan::sql_fundamentals::PlayTask& playTask,
                                      const tolvan::fundamentals::Optional<std::string>& launchArguments);
    bool isTrackingGame() const;
    bool isTrackingGame(const tolvan::fundamentals::GameReleaseKey& releaseKey) const;
    std::vector<tolvan::process_launching::ProcessInfo>
    processesForGame(const tolvan::fundamentals::GameReleaseKey& releaseKey) const;
    void handlePlayTaskLaunchRequest(const tolvan::game_tracking::LaunchRequest& request,
                                     const tolvan::offline_products::MiniManifestContents& contents,
                                     bool cloudSavesEnabled);
    void scheduleLaunchCustomPlayTaskExecutable(const tolvan::game_tracking::LaunchRequest& request);
    void findExecutableForPlayTask(const tolvan::fundamentals::GameReleaseKey& releaseKey,
                                   const tolvan::fundamentals::Optional<unsigned int>& playTaskId);
    void onPlayTaskExecutableFound(const tolvan::fundamentals::GameReleaseKey& releaseKey,
                                   const tolvan::fundamentals::Optional<unsigned int>& playTaskId,
                                   const tolvan::fundamentals::Optional<std::string>& executablePath);
    void handleJoinMultiplayerMatchRequest(const tolvan::ui::MultiplayerSessionInfo& info) override;
    void visit(const tolvan::communication::GameFocusedAction& action) override;

    // Game sessions (main thread): the tracker's reports.
    void onGameSessionStarted(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void onPlayTaskLauncherGameClosed(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void onFinishedGameSession(const tolvan::game_tracking::GameTimeEventData& data);
    void sendShortGameSessionProblemReport(const tolvan::game_tracking::GameTimeEventData& data);
    void storePendingGameSessionsLocally() const;
    void startPeriodicGameTimeSyncTask();
    void stopPeriodicGameTimeSyncTask();
    bool hasPeriodicGameTimeSyncTimer() const { return m_gameTimeSyncTimer != nullptr; }

    // Cloud saves (main thread).
    void startPeriodicCloudStorageSyncTimer();
    void stopPeriodicCloudStorageSyncTimer();
    bool hasPeriodicCloudStorageSyncTimer() const { return m_cloudStorageSyncTimer != nullptr; }
    void handleFeatureCloudSavesChanged(bool enabled);
    // PerProductSettingMonitor.
    void handleCloudStorageSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled) override;
    void handleOverlaySettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled) override;
    // AutoUpdateSettingMonitor: the game view's automatic-update switch, stored with the product.
    void handleAutoUpdateSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled) override;
    void handleResolveCloudSyncConflict(
        const tolvan::fundamentals::ProductId& productId,
        tolvan::service_message_interchange::CloudSyncConflictResolution resolution) override;
    // Throws std::logic_error for an answer that does not fit the context.
    void
    handleCloudSyncQuotaExceededResponse(const tolvan::fundamentals::ProductId& productId,
                                         tolvan::service_message_interchange::CloudSyncContext context,
                                         tolvan::service_message_interchange::QuotaExceededResponse response) override;
    void visit(const tolvan::communication::QovDownloadCloudSavesAction& action) override;

signals:
    void bringMainWindowToFrontRequested(bool makeTopMost);
    void coreInitialized();
    void userErrorNotification(tolvan::error_handling::NonRecoverableErrorNotification error);
    void jobQueueBusyStateChanged(bool isBusy);
    void updateNotifications(std::uint32_t notificationCount);
    void openPluginAuthWindow(tolvan::fundamentals::SupportedPlatform platform, std::string title, std::uint32_t width,
                              std::uint32_t height, std::string startUri, std::string endUriRegex,
                              tolvan::fundamentals::Optional<std::string> errorUriRegex,
                              std::vector<tolvan::http::Cookie> cookies,
                              std::unordered_multimap<std::string, std::string> js, bool shouldAddQovHeaders);
    void closePluginAuthWindow(tolvan::fundamentals::SupportedPlatform platform);
    void gameStarted(tolvan::fundamentals::GameReleaseKey started,
                     std::vector<tolvan::fundamentals::GameReleaseKey> allGames);
    void gameFinished(tolvan::fundamentals::GameReleaseKey finished,
                      std::vector<tolvan::fundamentals::GameReleaseKey> allGames);
    void gameClosed(tolvan::fundamentals::GameReleaseKey gameReleaseKey);
    void singleGameModePlayTaskNeedsHandling(const tolvan::sql_fundamentals::PlayTask& playTask);
    void restartClient(tolvan::client_application::RestartContext context);
    void eulaResponseReady(tolvan::fundamentals::GameReleaseKey key, bool accepted);

public slots:
    void showEulaScreen(tolvan::fundamentals::GameReleaseKey key);

private slots:
    void sleep();
    void wake(std::chrono::seconds sleepTime);

private:
    void startCommService();
    bool keepCommServiceAlive() const;
    void reportUserError(const tolvan::error_handling::NonRecoverableErrorNotification& error);
    void runInitializationSequence(const InitializationData& data);
    void createGamesPiecesRequestScheduler();
    // Shuts the pieces schedulers down and joins their threads.
    void stopPiecesSchedulers();
    // Destroys the core, after the threads that read what it registered.
    void destroyCore();
    // The launcher-mode game, when the client was started for one that is not installed yet.
    void importLauncherModeProduct();
    std::function<tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>()> storeLocale() const;
    void connectGamePlay();
    // The overlay messenger's details requests and the action receiver's retries and aborts.
    void connectOperationRequests();
    // The private-channel and automatic-update requests that reach the core.
    void connectControllerRequests();
    // The action receiver's requests: the pages' game actions reach the core through them.
    void connectActionReceiver();
    // The web cache's downloads, once the downloader exists.
    void connectWebCacheDownloader();
    void continuePlayTaskLaunch(const tolvan::game_tracking::LaunchRequest& request,
                                const tolvan::offline_products::MiniManifestContents& contents, bool cloudSavesEnabled);
    // Brings the main window forward and opens the game's view on its default tab.
    void showGameView(const tolvan::fundamentals::GameReleaseKey& releaseKey);
    void sendGameEventToOverlay(const std::string& fallbackTitle, const ProductId& productId,
                                const OptionalDetails& details,
                                tolvan::product_modification::ProductOperationState state, bool success);
    bool showGameNotification(const std::string& fallbackTitle, const ProductId& productId,
                              const OptionalDetails& details, tolvan::product_modification::ProductOperationState state,
                              bool success);

    ClientCoreProxyParts m_parts;
    tolvan::fundamentals::StdChronoClock<std::chrono::steady_clock> m_clock;
    std::unique_ptr<ClientCore> m_core;
    tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct> m_launcherModeProduct;
    tolvan::fundamentals::Optional<tolvan::ui::UpdateModeProduct> m_updateModeProduct;
    std::unique_ptr<tolvan::desktop_notifications::DesktopNotifications> m_desktopNotifications;
    tolvan::fundamentals::PauseState m_pauseState;
    std::atomic<tolvan::connectivity::ApiStatus> m_apiStatus;
    std::unique_ptr<tolvan::game_tracking::GamePlay> m_gamePlay;
    std::unique_ptr<tolvan::website_data::WebCacheDownloader> m_webCacheDownloader;
    std::atomic<bool> m_coreInitializedFlag{false};
    std::shared_ptr<void> m_periodicProductCheckTimer;
    std::shared_ptr<void> m_gameTimeSyncTimer;
    std::shared_ptr<void> m_cloudStorageSyncTimer;
    bool m_clientPageInitialized = false;
    // The main database set aside at the start: the client's page is told once it is ready.
    tolvan::fundamentals::Optional<tolvan::product_storage::tolvan_db::TolvanDbSetAside> m_mainDatabaseSetAside;
    tolvan::service_message_interchange::CommServiceInterface& m_commService;
    std::unique_ptr<tolvan::frontend_communication::OverlaysMessenger> m_overlaysMessenger;
    std::unique_ptr<tolvan::client::app::AutoUpdateController> m_autoUpdateController;
    std::unique_ptr<SettingsChangedReceiver> m_settingsChangedReceiver;
    std::unique_ptr<tolvan::service_message_interchange::ClientServiceInterface> m_webCacheClientService;
    const tolvan::scheduling::SleepController& m_sleepController;
    std::unique_ptr<tolvan::client::app::PrivateChannelPasswordController> m_privateChannelPasswordController;
    std::unique_ptr<tolvan::client::app::QovActionReceiver> m_actionReceiver;
    std::unique_ptr<tolvan::scheduling::ActionThreadsDispatcher> m_actionThreadsDispatcher;
    std::unique_ptr<tolvan::external_platforms::ExternalPlatformsController> m_externalPlatformsController;
    std::unique_ptr<tolvan::external_platforms::chat::ChatBackend> m_chatBackend;
    tolvan::scheduling::OperationExecutor m_genericExecutor;
    std::unique_ptr<tolvan::user_library::GamesPiecesRequestScheduler> m_gamesPiecesRequestScheduler;
    std::unique_ptr<tolvan::user_library::QueryPiecesRequestScheduler> m_queryPiecesRequestScheduler;
    std::unique_ptr<tolvan::user_library::GamesRequestScheduler> m_gamesRequestScheduler;
    std::unique_ptr<tolvan::user_library::GamePiecesSink> m_gamePiecesSink;
    std::unique_ptr<tolvan::external_platforms::PlatformsConnectionStatusMonitor> m_platformsConnectionStatusMonitor;
    std::unique_ptr<tolvan::user_library::PlayTaskManager> m_playTaskManager;
    // Before the plug-in manager: its end still hears plug-ins, whose caches live here.
    std::unique_ptr<tolvan::plugin_platform::PersistentKeyValueStorageManager> m_keyValueStorageManager;
    std::unique_ptr<tolvan::plugin_platform::PluginManager> m_pluginManager;
    std::set<tolvan::fundamentals::GameReleaseKey> m_requestedGameLaunches;
    tolvan::fundamentals::Optional<std::string> m_clientPageStartArgument;
    // Copies: the arguments the proxy is made from end with its construction.
    const tolvan::fundamentals::SingleGameMode m_singleGameMode;
    const tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform> m_streamingPlatform;
    std::function<tolvan::presence::PresenceInformation()> m_presenceInformationProvider;
    tolvan::scheduling::OperationExecutor m_gamePieceEnvironmentExecutor;
    tolvan::scheduling::OperationExecutor m_externalPlatformsExecutor;
    std::function<tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>()> m_storeLocaleProvider;
    std::unique_ptr<tolvan::client_application::GameImportController> m_gameImportController;
    // Made by the first external event that passes the gate; kept for the proxy's life.
    struct ExternalEventParts;
    std::shared_ptr<ExternalEventParts> m_externalEventParts;
};

}  // namespace TolvanClient
