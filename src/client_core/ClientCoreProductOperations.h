#pragma once

#include "client_application/ExternalEventInterfaces.h"
#include "client_core/GameCommandTable.h"
#include "client_core/InstallFailures.h"
#include "client_core/tasks/GetProductDetails.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SingleGameMode.h"
#include "product_management/GameFileWriters.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/UpdateCheckMode.h"
#include "scheduling/JobRecords.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Poco {
class Path;
}
namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}
namespace tolvan::connectivity {
enum class ApiStatus : std::int32_t;
}
namespace tolvan::content_system {
class BuildsList;
}
namespace tolvan::client_application {
struct ExternalCommand;
class CommandDecisionSink;
}  // namespace tolvan::client_application
namespace tolvan::communication {
class InstallFreeToPlayAction;
}
namespace tolvan::fundamentals {
class GameReleaseKey;
enum class AbortReason : std::int32_t;
}  // namespace tolvan::fundamentals
namespace tolvan::frontend_communication {
enum class LoginTypes : std::uint8_t;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::offline_products {
enum class AddOfflineProductResult : std::int32_t;
class MiniManifestContents;
}  // namespace tolvan::offline_products
namespace tolvan::product_management {
class InstalledProduct;
class ProductConfiguration;
class ProductLock;
struct ProductBuildIdentification;
}  // namespace tolvan::product_management
namespace tolvan::scheduling {
class OperationExecutor;
class SubSystemController;
}  // namespace tolvan::scheduling
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}
namespace tolvan::ui {
class ProductSyncRequest;
}
namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace TolvanClient {

class CoreNotificationQueue;
class InstallCommandsUnderWay;
class InstallationDataProvider;
class JobQueue;
struct ProductUninstallationResult;
template <typename T>
class JobResult;

// The client core's product operations: product details from the main database's cache or the
// store, install, update and cloud-save jobs, uninstalls and removals, externally changed products
// and what the core does with the results of jobs. The core owns it and hands it its services;
// every outcome leaves through the core-notification queue.
//
// Threads: the public operations run on the caller's thread (the main thread for the proxy, the
// shell and the action bus; a job's or a task's thread for the result handlers and the uninstall
// slots). They touch only services that guard themselves; the executors' consumers run on the
// thread that polls the executors (the core's service step).
class ClientCoreProductOperations : public QObject {
    Q_OBJECT

public:
    using ProductId = tolvan::fundamentals::ProductId;
    using OptionalDetails = tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>;
    using SingleCheck =
        std::function<void(const std::string&, const ProductId&, tolvan::product_management::UpdateCheckMode)>;
    using ReleaseKeyCall = std::function<void(const tolvan::fundamentals::GameReleaseKey&)>;

    // What the core lends; every reference outlives this object.
    struct Services {
        CoreNotificationQueue& notifications;
        // One worker: every details operation of the core, one after another.
        tolvan::scheduling::OperationExecutor& productDetailsFetcher;
        tolvan::scheduling::OperationExecutor& genericRunner;
        tolvan::http::AuthenticatedRequestSender& requestSender;
        tolvan::scheduling::SubSystemController& subSystemController;
        tolvan::cloud_storage::CloudSavesSynchronizer& cloudSavesSynchronizer;
        InstallationDataProvider& installationData;
        tolvan::fundamentals::SingleGameMode singleGameMode;
        // The core's job queue, or null before the core made it.
        std::function<JobQueue*()> jobQueue;
        // The product checker's single check.
        SingleCheck singleCheck;
        // A new service connection for each uninstall task.
        std::function<std::unique_ptr<tolvan::service_message_interchange::ClientServiceInterface>()> makeClientService;
        // The automatic DLC installation's job-end calls.
        ReleaseKeyCall installJobFinished;
        ReleaseKeyCall updateJobFinished;
        // The core's view of the backend.
        std::function<tolvan::connectivity::ApiStatus()> apiStatus;
        // Opens the installation screen of the product.
        std::function<void(const ProductId&, tolvan::frontend_communication::LoginTypes)> showInstallationScreen;
        // How long an install command that joined one still being scheduled waits for that one's
        // decision before it is told that the install is not decided yet.
        std::chrono::milliseconds joinedInstallAnswerBound = std::chrono::seconds(5);
        // How long an install command waits for the store's answers (the game's details, its build)
        // before its request is stored for later and it is told so: well within the bound of the
        // start that waits for the decision, and past the details request's own time-out.
        std::chrono::milliseconds stalledInstallAnswerBound = std::chrono::seconds(30);
        // How long the page's uninstall waits for each of what it stops to let the game go: the
        // files of the install or update, then the product's lock; refused as busy past it.
        std::chrono::milliseconds uninstallStopBound = std::chrono::seconds(5);
    };

    explicit ClientCoreProductOperations(Services services);
    ~ClientCoreProductOperations() override;
    ClientCoreProductOperations(const ClientCoreProductOperations&) = delete;
    ClientCoreProductOperations& operator=(const ClientCoreProductOperations&) = delete;

    // Product details and the cache.
    void retrieveProductDetails(const ProductId& productId, const std::string& requester,
                                const std::function<void(OptionalDetails)>& callback);
    // The same, with why they did not come when they did not.
    void
    retrieveProductDetailsOrGap(const ProductId& productId, const std::string& requester,
                                const std::function<void(ContentSystem::Tasks::FetchedProductDetails&&)>& callback);
    std::deque<tolvan::website_data_legacy::ProductDetails> installedProductDetailsList() const;
    void handleProductDetailsUpdate(const tolvan::website_data_legacy::ProductDetails& details);

    // Guarded checks and externally changed products.
    void scheduleSingleProductCheckTask(const std::string& requester, const ProductId& productId,
                                        const tolvan::product_management::UpdateCheckMode& mode);
    void scheduleInitialTasksForExternallyChangedGame(const ProductId& productId);
    void handleOfflineGameDirectoryPrivilegesFixed(const ProductId& productId);
    // False when the change could not be recorded.
    bool handleGamePatchedExternally(const ProductId& productId,
                                     const tolvan::fundamentals::Optional<ProductId>& dlcId);
    // Marks the product for uninstalling unless it is not installed, busy or running (a process
    // runs from its folder); the decision says which.
    bool handleProductUninstallationStartedExternally(const ProductId& productId,
                                                      const tolvan::client_application::CommandDecisionSink& decision);
    tolvan::offline_products::AddOfflineProductResult handleProductInstalledExternally(const ProductId& productId,
                                                                                       const std::string& path);
    void handleExternallyChangedProduct(const tolvan::product_management::InstalledProduct& product,
                                        const tolvan::offline_products::MiniManifestContents& contents);

    // Games already on disk. The import runs on the generic runner and ends in a notification of
    // the importing-single-offline-game listener.
    void importSingleGame(const std::string& folderPath, const ProductId& productId, const std::string& gameTitle);
    // Imports the product from the folder unless it is installed or the path is empty (nothing to
    // add); never throws.
    tolvan::client_application::SingleProductAdding handleAddSingleProduct(const ProductId& productId,
                                                                           const std::string& folderPath);
    bool addImportedOfflineProduct(const tolvan::product_management::InstalledProduct& product,
                                   const tolvan::offline_products::MiniManifestContents& contents);
    std::uint64_t fetchBuildIdForScanAndImport(const ProductId& productId);

    // Uninstall and removal.
    void scheduleUninstallProduct(const ProductId& productId, bool launchedExternally, bool removeSaves);
    void abortUninstallProduct(const ProductId& productId, tolvan::fundamentals::AbortReason reason);
    void continueUninstallProduct();
    void handleUninstallerGameSuccess(const ProductId& productId);
    // The same, the game held (until its rows are gone) by the hold the uninstall had.
    void handleUninstallerGameSuccess(const ProductId& productId,
                                      std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files);
    void handleUninstallerGameFailure(const ProductId& productId,
                                      tolvan::product_management::ProductOperationResult result);
    void handleUninstallerGameFailure(const ProductId& productId,
                                      tolvan::product_management::ProductOperationResult result,
                                      std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files);
    // Takes the game for the removal (claimForRemoval) first; false, with nothing scheduled, when
    // it is not had.
    bool scheduleRemovingGameFromDb(const ProductId& productId);
    // The same with the game held in the record of who changes its files until its rows are gone.
    bool scheduleRemovingGameFromDb(const ProductId& productId,
                                    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files);
    // The same for a game whose files another program removed (uninstallComplete): refused while a
    // job, a writer of its files or a lock holds the game, while it is not installed and while it
    // runs; once taken, the game is held in the record of who changes its files until its rows
    // are gone.
    void handleProductRemovedExternally(const ProductId& productId,
                                        const tolvan::client_application::CommandDecisionSink& decision);
    void handleProductUninstalled(const ProductUninstallationResult& result);
    bool forgetProduct(const ProductId& productId, const tolvan::product_management::ProductLock& lock);
    // The folder watcher saw the game's folder go: decided through what holds the game (a removal
    // the client's own work caused joins that work); true when its removal from the library is
    // scheduled.
    bool productRemovedExternally(const ProductId& productId, const std::string& folder);

    // Install and update scheduling.
    void fetchProductDetailsAndScheduleInstallJobAsync(const tolvan::ui::ProductSyncRequest& request);
    void scheduleInstallJobAsync(const ProductId& productId, const tolvan::fundamentals::language::Language& language,
                                 const std::string& installationPath);
    // The same for a game the user named: a job that cannot be made is reported by that name, and
    // the decision gets what came of the command (the job stored, or why not). Should the store not
    // have answered within stalledInstallAnswerBound, `asker` (whoever waits for the command) is
    // told at once that the install is stored and goes on later, and its request is stored so.
    void scheduleInstallJobAsync(const ProductId& productId, const tolvan::fundamentals::language::Language& language,
                                 const std::string& installationPath, const std::string& gameName,
                                 const tolvan::client_application::CommandDecisionSink& decision,
                                 const tolvan::client_application::CommandDecisionSink& asker = {});
    // `stored`, when given, learns on the job queue's thread whether the job was set up and stored.
    tolvan::scheduling::JobAddingResult
    addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                         bool desktopShortcut, bool autoUpdate, const Poco::Path& installationPath,
                         const tolvan::website_data_legacy::ProductDetails& details,
                         std::function<void(const tolvan::fundamentals::Optional<std::string>&)> stored = {});
    tolvan::scheduling::JobAddingResult
    addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& identification, bool verify);
    tolvan::scheduling::JobAddingResult addCloudSavesBackupDownloadJob(const ProductId& productId);
    void handleGameInstallCommand(const ProductId& productId, const std::string& installationPath,
                                  const tolvan::fundamentals::language::Language& language, const std::string& gameName,
                                  const tolvan::fundamentals::Optional<std::string>& branch,
                                  const tolvan::fundamentals::Optional<std::string>& branchPassword,
                                  const tolvan::client_application::CommandDecisionSink& decision);
    void handleGameUpdateCommand(const ProductId& productId, const std::string& gameName,
                                 const tolvan::fundamentals::Optional<std::uint64_t>& buildId,
                                 const tolvan::fundamentals::Optional<std::string>& branch,
                                 const tolvan::fundamentals::Optional<std::string>& branchPassword,
                                 const tolvan::client_application::CommandDecisionSink& decision);
    void handleExternalCommand(const tolvan::client_application::ExternalCommand& command,
                               const tolvan::client_application::CommandDecisionSink& decision);
    void visit(const tolvan::communication::InstallFreeToPlayAction& action);

    // Job results.
    void handleInstallResult(const JobResult<ProductId>& result);
    // The stored request of an install that ended for good, when its product is not installed.
    void forgetEndedInstall(const ProductId& productId);
    void handleUpdateResult(const JobResult<ProductId>& result);
    void handleExtrasDownloadResult(const std::string& gameName, const std::string& extraName,
                                    tolvan::product_management::ProductOperationResult result);
    void handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration);
    void handleBuildsListUpdate(const tolvan::content_system::BuildsList& buildsList);
    void handleProductStateChanged(const ProductId& productId);
    void retryProductSync(const ProductId& productId);
    void dispatchSyncResultNotification(const JobResult<ProductId>& result);

    // What holds the game now, as the record of who changes its files shows it: its jobs, the
    // install commands being made, the writers and launches of its files, its processes and its
    // lock, in that order.
    GameHold gameHold(const ProductId& productId) const;

signals:
    // Resumes every uninstall task that waits for the user.
    void unpauseUninstallProduct();

private:
    // Queues the uninstall of the game, held for it already; false (the hold let go) when the
    // uninstaller does not take it (the client stops).
    bool pushUninstall(const ProductId& productId, const std::string& name, bool launchedExternally, bool removeSaves,
                       std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files);
    // The game held for its removal from the library, unless a process of it runs from its folder,
    // its launch is under way or another writer holds it.
    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim>
    claimForRemoval(const ProductId& productId) const;
    // Removes the game's install and update jobs that wait in the queue: they go with its
    // uninstall, as its own doing, instead of starting on a game that is no longer there.
    void dropQueuedJobs(const ProductId& productId);
    // Takes the mark "being uninstalled" off a game that stays installed.
    void unmarkUninstalling(const ProductId& productId);
    // True when an update or install of the game is under way: the update command has then been
    // decided (joined, or refused while that job is being cancelled).
    // Removes the game whose uninstall task has ended from the library, the line at its end told.
    void removeUninstalledGameFromDb(const ProductId& productId, bool uninstallFailed,
                                     std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files);
    bool joinUpdateOrInstallUnderWay(const ProductId& productId, const std::string& gameName,
                                     const tolvan::client_application::CommandDecisionSink& decision);
    // An install whose job could not be made, for the cause `why` (in words): what becomes of it by
    // the one table (unscheduledInstallOutcome), told once on the client's output and to the
    // decision.
    void settleUnscheduledInstall(const InstallRequest& install, UnscheduledInstallCause cause, const std::string& why,
                                  const tolvan::client_application::CommandDecisionSink& decision);
    tolvan::fundamentals::language::Language clientLanguage() const;
    // The folder-fix task's delegates, in the order they are added.
    void onDirectoryFixedStateChanged(const void* sender, const ProductId& productId);
    void onDirectoryFixed(const void* sender, const ProductId& productId);
    void onRemovedFromDb(const void* sender, const ProductUninstallationResult& result);
    Services m_services;
    std::shared_ptr<InstallCommandsUnderWay> m_installCommands;
    // The products whose uninstall task has ended and whose removal from the library follows, with
    // whether the uninstall failed: the line at the end of the removal tells which. (A removal
    // after a failed install or of a game gone outside the client is no uninstall: no line.)
    std::map<ProductId, bool> m_uninstallEnds;
    // The folder an uninstall left on the disk, told on its end line ("its folder '…' was left …").
    std::map<ProductId, std::string> m_leftFolders;
    std::mutex m_uninstallEndsMutex;
};

}  // namespace TolvanClient
