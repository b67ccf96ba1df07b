#pragma once

#include "client_application/ExternalEventInterfaces.h"
#include "client_core/ClientCoreParts.h"
#include "client_core/ProductOperationsInterface.h"
#include "client_core/internals/CoreJobQueue.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobFactory.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "connectivity/ApiStatus.h"
#include "frontend_communication/GameViewTabId.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_management/UpdateCheckMode.h"
#include "product_modification/ProductOperationState.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "service_message_interchange/SynchronizationEnums.h"
#include "sql_fundamentals/DbInitializationResult.h"

#include "client_core/InitializationData.h"

#include <Poco/EventArgs.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::authentication {
class UserOnlineState;
}
namespace tolvan::backend_apis {
class LoginStateHandler;
}
namespace tolvan::client::core {
class ProductChecker;
}
namespace tolvan::client_application {
class BandwidthLimitScheduler;
}
namespace tolvan::cloud_storage {
class CloudSavesSynchronizerFacade;
}
namespace tolvan::content_system {
class BuildsList;
class BuildPreviewer;
class QovDiskSizeImportScheduler;
}  // namespace tolvan::content_system
namespace tolvan::controls {
class InstallationScreenHandler;
}
namespace tolvan::external_platforms {
class UserManager;
}
namespace tolvan::fundamentals {
class PauseSignal;
class PauseState;
struct SingleGameMode;
}  // namespace tolvan::fundamentals
namespace tolvan::game_tracking::game_time {
class GameTimeDataManager;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
class HttpManager;
}  // namespace tolvan::http
namespace tolvan::remote_config {
class ClientRemoteConfigScheduler;
}
namespace tolvan::scheduling {
class ClientTask;
class SleepController;
}  // namespace tolvan::scheduling
namespace tolvan::service_message_interchange {
class CommServiceInterface;
}
namespace tolvan::statistics {
class StatisticsComposer;
}
namespace tolvan::product_management {
class InstalledProduct;
}
namespace tolvan::sql_fundamentals {
class PlayTask;
}
namespace tolvan::ui {
class JumpListCacheController;
struct LauncherModeProduct;
}  // namespace tolvan::ui
namespace tolvan::website_data {
class InstallationData;
}
namespace tolvan::user_library {
class AchievementsSynchronizer;
class ActivityRequestScheduler;
class AutomaticDlcInstallationController;
class GameDataObserver;
class GameLibrarySettingsSynchronizer;
class GamePieceCacheManager;
class GameSettingsController;
class LibraryReleaseSynchronizer;
class ReleaseKeyTranslator;
class TolvanLibrary;
}  // namespace tolvan::user_library
namespace Poco {
template <class C>
class AutoPtr;
}

namespace TolvanClient {

class ClientCoreGames;
class ClientCoreProductOperations;
class CoreNotificationQueue;
class InstallationDataProvider;
class ListenerBase;
class SettingsChangedReceiver;

// The client's background machinery for one signed-in session: the task sub-systems, the job queue,
// the executors, the cloud-save synchronizer and the library's services. Made and driven by the
// client-core proxy on the main thread; it tells the proxy everything through core notifications.
// It is created with new and ends by shutdownAndDeleteSelf, once its last notification arrived.
class ClientCore : public JobEventHandler,
                   public tolvan::client::core::ProductOperationsInterface,
                   public tolvan::communication::ActionMonitor,
                   public tolvan::communication::ActionVisitor,
                   public tolvan::client_application::ExternalEventHandler {
    Q_OBJECT

public:
    ClientCore(ListenerBase& listener, tolvan::service_message_interchange::CommServiceInterface& commService,
               const tolvan::fundamentals::Optional<tolvan::fundamentals::GameReleaseKey>& launcherRelease,
               const tolvan::fundamentals::Optional<std::string>& launcherGameFolder,
               tolvan::authentication::UserOnlineState& userOnlineState, SettingsChangedReceiver& settingsReceiver,
               const tolvan::scheduling::SleepController& sleepController, tolvan::connectivity::ApiStatus apiStatus,
               tolvan::http::HttpManager& httpManager, tolvan::fundamentals::PauseSignal& pauseSignal,
               CoreNotificationQueue& notificationQueue, const tolvan::fundamentals::SingleGameMode& singleGameMode,
               ClientCoreParts parts = {});
    ~ClientCore() override;
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    // Logs "Destroying core" and deletes this object. The caller must not touch it afterwards.
    void shutdownAndDeleteSelf();

    // Accessors (main thread); none hands over ownership.
    tolvan::http::AuthenticatedRequestSender& httpRequestSender();
    tolvan::scheduling::SubSystemController& subSystemController();
    InstallationDataProvider& installationDataProvider();
    tolvan::cloud_storage::CloudSavesSynchronizerFacade& cloudSavesSynchronizer();
    tolvan::connectivity::ApiStatus apiStatus() const { return m_apiStatus.load(); }
    // Null before the installed products are loaded.
    JobQueue* jobQueue() const { return m_jobQueue.get(); }

    // The main-thread step: executors' consumers, the polled services, then the notification queue.
    // Nothing of this object is used after the dispatch, which may delete it.
    void serviceCalls();

    // Operations the proxy calls on the main thread.
    void handleContentPageLoaded();
    void handleLoginPopupClosed();
    void handlePauseRequest(const tolvan::fundamentals::PauseReason& reason);
    void handleUnpauseRequest(const tolvan::fundamentals::PauseReason& reason);
    void handleApiStatusResult(const tolvan::connectivity::ApiStatus& status);
    void schedulePeriodicProductCheckIfNotBusy();
    void handleJobRemovalRequested(const unsigned int& jobId);
    void handleJobReordering(const std::vector<unsigned int>& jobIds);
    void clearDownloadsList();
    void signOut();
    bool isSignedIn() const;
    void setAnonymousMode(bool anonymous);
    bool isJobQueueInitialized() const;
    // Whether the game piece cache is being renewed on its schedule (never in single-game mode).
    bool isGamePieceCacheManagerStartedForTesting() const;
    void requestShutdown();
    // Refreshes the game-play pieces of the user; the refresh itself belongs to the game sessions.
    void scheduleRefreshGamePlayBulkPieces(unsigned long long userId);
    // Fetches the signed-in user's releases from the library service into the library's keys.
    void synchroniseLibraryReleases();

    // ActionMonitor and ActionVisitor.
    void handleAction(const tolvan::communication::Action& action) override;
    using tolvan::communication::ActionVisitor::visit;
    void visit(const tolvan::communication::InternetConnectivityChangedAction& action) override;
    // Releases the user has just come to own may be DLCs of installed games.
    void visit(const tolvan::communication::OwnedGameReleaseKeysChangedAction& action) override;
    // The signed-in user's library as this start fetched it: kept play sessions that waited for it
    // are uploaded (or set aside when it lacks their release).
    void visit(const tolvan::communication::UserChangedAction& action) override;
    // Adds one extras download job per goody of the action, on the generic runner.
    void visit(const tolvan::frontend_communication::DownloadGoodiesAction& action) override;
    // The store's own release keys of other platforms' keys.
    tolvan::user_library::ReleaseKeyTranslator& releaseKeyTranslator();

    // Handlers of the sub-system and task events (their threads, see the definitions).
    void handlePlatformDbInitializationResult(
        const std::unordered_map<tolvan::fundamentals::SupportedPlatform,
                                 tolvan::sql_fundamentals::DbInitializationResult>& results);
    void handleMainDatabaseSetAside(const tolvan::product_storage::tolvan_db::TolvanDbSetAside& setAside);
    void handleProductsLoadedFromIndex(const Poco::EventArgs& args);
    void handleCoreInitialized(const InitializationData::InitializationResult& result);
    void onPauseStateChange(const tolvan::fundamentals::PauseState& state);
    void handleAllSubsystemsShutdown(Poco::EventArgs& args);
    void handleJobEvent(const void* sender, std::function<void(JobEventHandler*)>& call);

    // JobEventHandler.
    void handleExtrasDownloadResult(const std::string& gameName, const std::string& downloadTitle,
                                    tolvan::product_management::ProductOperationResult result) override;
    void fetchGameViewInformation(const tolvan::fundamentals::ProductId& productId,
                                  const tolvan::fundamentals::language::Language& language, bool refreshDetails,
                                  bool refreshBuildsList, bool refreshInstallationData) override;
    void handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>& result) override;
    void forgetEndedInstall(const tolvan::fundamentals::ProductId& productId) override;
    void handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>& result) override;
    void handleNotificationFromJob(CoreNotificationBase notification) override;
    void
    handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration) override;

    // ProductOperationsInterface.
    void scheduleUninstallProduct(const tolvan::fundamentals::ProductId& productId, bool launchedExternally,
                                  bool removeSaves) override;
    bool forgetProduct(const tolvan::fundamentals::ProductId& productId,
                       const tolvan::product_management::ProductLock& lock) override;
    void fetchProductDetailsAndScheduleInstallJobAsync(const tolvan::ui::ProductSyncRequest& request) override;
    tolvan::scheduling::JobAddingResult
    addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& target, bool repair) override;
    void scheduleInstallJobAsync(const tolvan::fundamentals::ProductId& productId,
                                 const tolvan::fundamentals::language::Language& language,
                                 const std::string& installPath) override;
    std::uint64_t fetchBuildIdForScanAndImport(const tolvan::fundamentals::ProductId& productId) override;

    // ExternalEventHandler.
    tolvan::client_application::SingleProductAdding
    handleAddSingleProduct(const tolvan::fundamentals::ProductId& productId, const std::string& path) override;
    tolvan::scheduling::JobAddingResult
    addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                         bool desktopShortcut, bool autoUpdateEnabled, const std::string& installationPrefix,
                         const tolvan::website_data_legacy::ProductDetails& details) override;
    // The same; `stored` learns on the job queue's thread whether the job was set up and stored.
    tolvan::scheduling::JobAddingResult
    addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                         bool desktopShortcut, bool autoUpdateEnabled, const std::string& installationPrefix,
                         const tolvan::website_data_legacy::ProductDetails& details,
                         std::function<void(const tolvan::fundamentals::Optional<std::string>&)> stored);
    void handleExternalCommand(const tolvan::client_application::ExternalCommand& command,
                               const tolvan::client_application::CommandDecisionSink& decision) override;
    tolvan::offline_products::AddOfflineProductResult
    handleProductInstalledExternally(const tolvan::fundamentals::ProductId& productId,
                                     const std::string& path) override;
    void handleGameUpdateCommand(const tolvan::fundamentals::ProductId& productId, const std::string& gameName,
                                 const tolvan::fundamentals::Optional<std::uint64_t>& buildId,
                                 const tolvan::fundamentals::Optional<std::string>& branch,
                                 const tolvan::fundamentals::Optional<std::string>& branchPassword,
                                 const tolvan::client_application::CommandDecisionSink& decision) override;
    void handleGameInstallCommand(const tolvan::fundamentals::ProductId& productId,
                                  const std::string& installationDirectory,
                                  const tolvan::fundamentals::language::Language& language, const std::string& gameName,
                                  const tolvan::fundamentals::Optional<std::string>& branch,
                                  const tolvan::fundamentals::Optional<std::string>& branchPassword,
                                  const tolvan::client_application::CommandDecisionSink& decision) override;
    bool
    handleGamePatchedExternally(const tolvan::fundamentals::ProductId& productId,
                                const tolvan::fundamentals::Optional<tolvan::fundamentals::ProductId>& dlcId) override;
    void scheduleSendCampaignMessage(const std::string& campaign) override;
    std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>> generateInstalledPresentationData() override;
    void productRemovedExternally(const tolvan::fundamentals::ProductId& productId, const std::string& path) override;

    // Games already on disk (main thread; addImportedOfflineProduct on the thread of its caller).
    void importSingleGame(const std::string& folderPath, const tolvan::fundamentals::ProductId& productId,
                          const std::string& gameTitle);
    bool addImportedOfflineProduct(const tolvan::product_management::InstalledProduct& product,
                                   const tolvan::offline_products::MiniManifestContents& contents);

    // Product details, checks, uninstalls, installs and job results; ClientCoreProductOperations does
    // the work (its threads are those of the operations there).
    using OptionalProductDetails = tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>;
    ClientCoreProductOperations& productOperations();
    void retrieveProductDetails(const tolvan::fundamentals::ProductId& productId, const std::string& requester,
                                const std::function<void(OptionalProductDetails)>& callback);
    std::deque<tolvan::website_data_legacy::ProductDetails> installedProductDetailsList() const;
    void handleProductDetailsUpdate(const tolvan::website_data_legacy::ProductDetails& details);
    void scheduleSingleProductCheckTask(const std::string& requester, const tolvan::fundamentals::ProductId& productId,
                                        const tolvan::product_management::UpdateCheckMode& mode);
    bool handleProductUninstallationStartedExternally(const tolvan::fundamentals::ProductId& productId);
    void abortUninstallProduct(const tolvan::fundamentals::ProductId& productId,
                               tolvan::fundamentals::AbortReason reason);
    void continueUninstallProduct();
    bool scheduleRemovingGameFromDb(const tolvan::fundamentals::ProductId& productId);
    tolvan::scheduling::JobAddingResult
    addCloudSavesBackupDownloadJob(const tolvan::fundamentals::ProductId& productId);
    void visit(const tolvan::communication::InstallFreeToPlayAction& action) override;
    void handleBuildsListUpdate(const tolvan::content_system::BuildsList& buildsList);
    void handleProductStateChanged(const tolvan::fundamentals::ProductId& productId);
    void retryProductSync(const tolvan::fundamentals::ProductId& productId);

    // Launches, game sessions, cloud saves and the per-product switches; ClientCoreGames does the
    // work (its threads are those of the operations there).
    ClientCoreGames& games();
    void scheduleLaunchGame(const tolvan::fundamentals::ProductId& productId,
                            const tolvan::sql_fundamentals::PlayTask& playTask,
                            const tolvan::fundamentals::Optional<std::string>& launchArguments);
    bool shouldStoreGameSession(std::chrono::minutes duration) const;
    void storeFinishedGameSessionLocally(
        const tolvan::fundamentals::GameReleaseKey& key, std::chrono::minutes duration,
        const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>& end,
        const std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>& start);
    // Written before it returns (main thread): for the sessions still running at shut-down.
    void storeFinishedGameSessionLocallyNow(
        const tolvan::fundamentals::GameReleaseKey& key, std::chrono::minutes duration,
        const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>& end,
        const std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>& start);
    void sendFinishedAndPendingGameSessions(
        const tolvan::fundamentals::GameReleaseKey& key, std::chrono::minutes duration,
        const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>& end,
        const std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>& start);
    void syncGameTimes();
    void handleGameSessionCount(const tolvan::fundamentals::GameReleaseKey& key, bool started);
    void updateGameLaunchedPauseState();
    void synchronizeSavesAsync(const std::vector<tolvan::product_management::InstalledProduct>& products);
    void resolveCloudSyncConflict(const tolvan::fundamentals::ProductId& productId,
                                  tolvan::protocols::communication_service::SynchronizationPolicy policy);
    bool cloudStorageSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled);
    bool overlaySettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled);
    bool autoUpdateSettingChange(const tolvan::fundamentals::ProductId& productId, bool enabled);

    // Product details for the pages, the overlay and the notices; each ends in one notification.
    void fetchProductDetailsForFrontendRequest(const std::set<tolvan::fundamentals::ProductId>& productIds,
                                               const tolvan::fundamentals::language::Language& language,
                                               bool allowLimitedDetails, bool forOverlay,
                                               const tolvan::fundamentals::Optional<unsigned int>& requestId);
    void fetchProductDetailsForOverlayInit(const tolvan::fundamentals::ProductId& productId);
    void fetchProductDetailsForCloudStorageSyncFinished(const tolvan::fundamentals::ProductId& productId,
                                                        const std::string& title, bool success);
    void fetchProductDetailsForProductOperationNotification(tolvan::product_modification::ProductOperationState state,
                                                            const tolvan::fundamentals::ProductId& productId,
                                                            const std::string& title, bool success);
    // The base game a downloadable content requires; ends in onBaseProductIdOrDetailsFetched.
    void fetchBaseProductIdOrDetails(const tolvan::website_data_legacy::ProductDetails& details,
                                     tolvan::frontend_communication::GameViewTabId tab);
    // The installation data of the product held in the provider's cache, if any.
    tolvan::fundamentals::Optional<tolvan::website_data::InstallationData>
    installationData(const tolvan::fundamentals::ProductId& productId) const;

    // Installation data and the launcher mode's start.
    void handleInstallationDataUpdate(const tolvan::website_data::InstallationData& data);
    void clearInstallationDataCache(const tolvan::fundamentals::Optional<tolvan::fundamentals::ProductId>& productId);
    void prepareLauncherModeAdhocData(const tolvan::ui::LauncherModeProduct& product);

    // The installation screen (main thread).
    void handleShowInstallationScreenEvent(const tolvan::fundamentals::ProductId& productId,
                                           tolvan::frontend_communication::LoginTypes loginType);
    void launchInstallationScreen(const tolvan::fundamentals::ProductId& productId);
    void showInstallationScreen(const tolvan::fundamentals::ProductId& productId);
    void showLoginForm(const tolvan::fundamentals::Optional<tolvan::fundamentals::ProductId>& productId);
    void showRegisterForm(const tolvan::fundamentals::Optional<tolvan::fundamentals::ProductId>& productId);
    void removeInstallationScreenHandler();
    bool hasInstallationScreenHandler() const { return static_cast<bool>(m_installationScreenHandler); }
    void handleInstallationScreenDataRequest(const tolvan::fundamentals::ProductId& productId);

signals:
    void unpauseUninstallProduct();
    void pageContentLoaded();

private:
    void startJobQueue();
    // The extras request's worker: throws when the game's key has no translation.
    void scheduleGoodiesDownloads(const tolvan::frontend_communication::DownloadGoodiesAction& action,
                                  const tolvan::fundamentals::AbortSignal& abort);
    void connectSettingsSignals(SettingsChangedReceiver& settingsReceiver);
    void runSingleCheck(const std::string& reason, const tolvan::fundamentals::ProductId& productId,
                        tolvan::product_management::UpdateCheckMode mode);
    std::unique_ptr<ClientCoreProductOperations> makeProductOperations();
    std::unique_ptr<ClientCoreGames> makeGames();

    ClientCoreParts m_parts;
    tolvan::fundamentals::StdChronoClock<std::chrono::steady_clock> m_steadyClock;
    const tolvan::fundamentals::SingleGameMode& m_singleGameMode;
    std::unique_ptr<InstallationDataProvider> m_installationDataProvider;
    CoreNotificationQueue& m_notificationQueue;
    tolvan::fundamentals::AbortSignal m_abortSignal;
    // Replaced on the main thread, read on the initialisation task's thread.
    std::atomic<tolvan::connectivity::ApiStatus> m_apiStatus;
    std::mutex m_platformResultsMutex;
    std::unordered_map<tolvan::fundamentals::SupportedPlatform, tolvan::sql_fundamentals::DbInitializationResult>
        m_platformDatabaseResults;
    tolvan::fundamentals::Optional<tolvan::product_storage::tolvan_db::TolvanDbSetAside> m_mainDatabaseSetAside;
    tolvan::scheduling::SubSystemController m_subSystemController;
    tolvan::http::HttpManager& m_httpManager;
    tolvan::http::AuthenticatedRequestSender& m_requestSender;
    JobFactory m_jobFactory;
    CoreJobQueue m_jobQueue;
    tolvan::scheduling::OperationExecutor m_genericRunner;
    tolvan::scheduling::OperationExecutor m_productDetailsFetcher;
    tolvan::scheduling::OperationExecutor m_gameViewInformationFetcher;
    tolvan::scheduling::OperationExecutor m_cloudSyncRunner;
    std::unique_ptr<tolvan::cloud_storage::CloudSavesSynchronizerFacade> m_cloudSavesSynchronizer;
    tolvan::authentication::UserOnlineState& m_userOnlineState;
    std::unique_ptr<tolvan::client_application::BandwidthLimitScheduler> m_bandwidthLimitScheduler;
    std::unique_ptr<tolvan::backend_apis::LoginStateHandler> m_loginStateHandler;
    std::unique_ptr<tolvan::controls::InstallationScreenHandler> m_installationScreenHandler;
    // The handler last removed: it may still be inside its own signal, and it asks the core's
    // runner when it goes, so it lives until the next removal or the core's end, never past them.
    std::unique_ptr<tolvan::controls::InstallationScreenHandler> m_removedInstallationScreenHandler;
    bool m_pageContentLoaded = false;
    std::shared_ptr<void> m_eTagsPruningTimer;
    std::shared_ptr<void> m_recentLanguagesPruningTimer;
    std::unique_ptr<tolvan::client::core::ProductChecker> m_productChecker;
    std::unique_ptr<tolvan::user_library::TolvanLibrary> m_library;
    std::unique_ptr<tolvan::user_library::GameDataObserver> m_gameDataObserver;
    std::unique_ptr<tolvan::user_library::AchievementsSynchronizer> m_achievementsSynchronizer;
    std::unique_ptr<tolvan::user_library::LibraryReleaseSynchronizer> m_libraryReleaseSynchronizer;
    std::unique_ptr<tolvan::game_tracking::game_time::GameTimeDataManager> m_gameTimeDataManager;
    std::unique_ptr<tolvan::external_platforms::UserManager> m_externalUserManager;
    std::unique_ptr<tolvan::content_system::BuildPreviewer> m_buildPreviewer;
    std::unique_ptr<tolvan::user_library::ActivityRequestScheduler> m_activityRequestScheduler;
    std::unique_ptr<tolvan::statistics::StatisticsComposer> m_statisticsComposer;
    std::unique_ptr<tolvan::user_library::GamePieceCacheManager> m_gamePieceCacheManager;
    // Set on the initialisation's thread, taken by the service step: the manager lives on the main
    // thread.
    std::atomic<bool> m_gamePieceCacheStartPending{false};
    std::unique_ptr<tolvan::user_library::GameLibrarySettingsSynchronizer> m_gameLibrarySettingsSynchronizer;
    std::unique_ptr<tolvan::ui::JumpListCacheController> m_jumpListCacheController;
    std::unique_ptr<tolvan::user_library::GameSettingsController> m_gameSettingsController;
    std::unique_ptr<tolvan::remote_config::ClientRemoteConfigScheduler> m_remoteConfigScheduler;
    std::unique_ptr<tolvan::content_system::QovDiskSizeImportScheduler> m_diskSizeImportScheduler;
    std::unique_ptr<tolvan::user_library::AutomaticDlcInstallationController> m_automaticDlcInstallationController;
    std::unique_ptr<tolvan::user_library::ReleaseKeyTranslator> m_releaseKeyTranslator;
    std::unique_ptr<ClientCoreGames> m_games;
    // Last: it uses the services above and goes first.
    std::unique_ptr<ClientCoreProductOperations> m_productOperations;
};

}  // namespace TolvanClient
