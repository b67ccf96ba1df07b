/*
 * Presents the product side of ClientCore as a thin front: nearly every method hands its arguments
 * to the object behind m_productOperations and returns what comes back. makeProductOperations
 * builds that object from the core's members and from callbacks into the core, so control also
 * runs the other way, for example to runSingleCheck or apiStatus. The forwarding methods use the
 * pointer without testing it, so it must be set before the first of them is called. Changed
 * release ownership takes another path: its visitor talks to the automatic DLC controller
 * directly.
 */
#include "client_core/ClientCore.h"

#include "client_core/ClientCoreProductOperations.h"
#include "client_core/ProductChecker.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/Actions.h"
#include "fundamentals/SingleGameMode.h"
#include "http/RequestSender.h"
#include "product_management/ProductBuildIdentification.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "user_library/AutomaticDlcInstallationController.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/Path.h>

// The core's product operations: the core lends its services to ClientCoreProductOperations, which
// does the work, and every operation of the core's interfaces is passed on to it.
namespace TolvanClient {

using tolvan::fundamentals::ProductId;

// Several callbacks capture this, so the returned object must not call them once the core is gone.
// The caller gets ownership; nothing is stored in m_productOperations here.
std::unique_ptr<ClientCoreProductOperations> ClientCore::makeProductOperations()
{
    // The values are matched to the fields of Services by position, so their order here must
    // follow the order there. m_cloudSavesSynchronizer and m_installationDataProvider are
    // dereferenced while the list is built and must therefore be set beforehand. m_jobQueue is
    // read inside a lambda instead: each call gives the pointer as it is at that moment, null
    // while there is no queue.
    return std::make_unique<ClientCoreProductOperations>(ClientCoreProductOperations::Services{
        m_notificationQueue, m_productDetailsFetcher, m_genericRunner, m_requestSender, m_subSystemController,
        m_cloudSavesSynchronizer->synchronizer(), *m_installationDataProvider, m_singleGameMode,
        [this] { return m_jobQueue.get(); },
        [this](const std::string& requester, const ProductId& productId,
               tolvan::product_management::UpdateCheckMode mode) { runSingleCheck(requester, productId, mode); },
        [] { return std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>(); },
        [this](const tolvan::fundamentals::GameReleaseKey& key) {
            // This callback and the next have the same signature, so exchanging them would still
            // compile and would report finished installs as updates. The controller is looked up
            // when the callback runs, not when it is made, so it has to exist by the first
            // finished job.
            m_automaticDlcInstallationController->installJobFinished(key);
        },
        [this](const tolvan::fundamentals::GameReleaseKey& key) {
            m_automaticDlcInstallationController->updateJobFinished(key);
        },
        [this] { return apiStatus(); },
        [this](const ProductId& productId, tolvan::frontend_communication::LoginTypes loginType) {
            // Leads back into the core, which handles the event itself; the operations need to
            // know nothing of how the screen is shown.
            handleShowInstallationScreenEvent(productId, loginType);
        }});
}

// Lends the object without giving up ownership: the reference is good for as long as
// m_productOperations keeps the same object.
ClientCoreProductOperations& ClientCore::productOperations()
{
    return *m_productOperations;
}

void ClientCore::handleExtrasDownloadResult(const std::string& gameName, const std::string& downloadTitle,
                                            tolvan::product_management::ProductOperationResult result)
{
    m_productOperations->handleExtrasDownloadResult(gameName, downloadTitle, result);
}

void ClientCore::handleInstallResult(const JobResult<ProductId>& result)
{
    m_productOperations->handleInstallResult(result);
}

void ClientCore::forgetEndedInstall(const ProductId& productId)
{
    m_productOperations->forgetEndedInstall(productId);
}

void ClientCore::handleUpdateResult(const JobResult<ProductId>& result)
{
    m_productOperations->handleUpdateResult(result);
}

void ClientCore::handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration)
{
    m_productOperations->handleProductConfigurationStored(configuration);
}

void ClientCore::scheduleUninstallProduct(const ProductId& productId, bool launchedExternally, bool removeSaves)
{
    m_productOperations->scheduleUninstallProduct(productId, launchedExternally, removeSaves);
}

// The lock belongs to the caller and is passed on by reference, so it has to stay alive until the
// call returns.
bool ClientCore::forgetProduct(const ProductId& productId, const tolvan::product_management::ProductLock& lock)
{
    return m_productOperations->forgetProduct(productId, lock);
}

void ClientCore::fetchProductDetailsAndScheduleInstallJobAsync(const tolvan::ui::ProductSyncRequest& request)
{
    m_productOperations->fetchProductDetailsAndScheduleInstallJobAsync(request);
}

// The result tells whether and how the job was taken, and nothing is logged or retried here, so a
// caller that drops it loses that answer.
tolvan::scheduling::JobAddingResult
ClientCore::addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& target, bool repair)
{
    return m_productOperations->addUpdateProductJob(target, repair);
}

void ClientCore::scheduleInstallJobAsync(const ProductId& productId,
                                         const tolvan::fundamentals::language::Language& language,
                                         const std::string& installPath)
{
    m_productOperations->scheduleInstallJobAsync(productId, language, installPath);
}

tolvan::scheduling::JobAddingResult
ClientCore::addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                                 bool desktopShortcut, bool autoUpdateEnabled, const std::string& installationPrefix,
                                 const tolvan::website_data_legacy::ProductDetails& details)
{
    // The core's interface carries the prefix as a string while the operations take a path.
    // Poco::Path parses it in the platform's native style, and a relative prefix stays relative.
    return m_productOperations->addInstallProductJob(identification, desktopShortcut, autoUpdateEnabled,
                                                     Poco::Path(installationPrefix), details);
}

// Differs from the overload above by the stored callback, which receives an optional string. Both
// overloads pass the same leading arguments, so a change to one usually belongs in the other too.
tolvan::scheduling::JobAddingResult
ClientCore::addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                                 bool desktopShortcut, bool autoUpdateEnabled, const std::string& installationPrefix,
                                 const tolvan::website_data_legacy::ProductDetails& details,
                                 std::function<void(const tolvan::fundamentals::Optional<std::string>&)> stored)
{
    // stored is taken by value and moved on, which spares a second copy of the function and
    // whatever it captured.
    return m_productOperations->addInstallProductJob(identification, desktopShortcut, autoUpdateEnabled,
                                                     Poco::Path(installationPrefix), details, std::move(stored));
}

void ClientCore::handleExternalCommand(const tolvan::client_application::ExternalCommand& command,
                                       const tolvan::client_application::CommandDecisionSink& decision)
{
    m_productOperations->handleExternalCommand(command, decision);
}

// ClientCoreProxy::importLauncherModeProduct calls this for the product given at start and
// compares the result with OK, so a failure has to come back as a value for it to be logged there.
tolvan::offline_products::AddOfflineProductResult
ClientCore::handleProductInstalledExternally(const ProductId& productId, const std::string& path)
{
    return m_productOperations->handleProductInstalledExternally(productId, path);
}

// An empty buildId, branch or branchPassword is passed on empty: no default is chosen at this
// level. The decision sink goes along, so the answer to the command is given further down.
void ClientCore::handleGameUpdateCommand(const ProductId& productId, const std::string& gameName,
                                         const tolvan::fundamentals::Optional<std::uint64_t>& buildId,
                                         const tolvan::fundamentals::Optional<std::string>& branch,
                                         const tolvan::fundamentals::Optional<std::string>& branchPassword,
                                         const tolvan::client_application::CommandDecisionSink& decision)
{
    m_productOperations->handleGameUpdateCommand(productId, gameName, buildId, branch, branchPassword, decision);
}

void ClientCore::handleGameInstallCommand(const ProductId& productId, const std::string& installationDirectory,
                                          const tolvan::fundamentals::language::Language& language,
                                          const std::string& gameName,
                                          const tolvan::fundamentals::Optional<std::string>& branch,
                                          const tolvan::fundamentals::Optional<std::string>& branchPassword,
                                          const tolvan::client_application::CommandDecisionSink& decision)
{
    m_productOperations->handleGameInstallCommand(productId, installationDirectory, language, gameName, branch,
                                                  branchPassword, decision);
}

bool ClientCore::handleGamePatchedExternally(const ProductId& productId,
                                             const tolvan::fundamentals::Optional<ProductId>& dlcId)
{
    return m_productOperations->handleGamePatchedExternally(productId, dlcId);
}

void ClientCore::productRemovedExternally(const ProductId& productId, const std::string& path)
{
    // The operation returns a value that this void interface has no place for; the cast marks the
    // drop as deliberate and keeps a no-discard warning away.
    static_cast<void>(m_productOperations->productRemovedExternally(productId, path));
}

void ClientCore::retrieveProductDetails(const ProductId& productId, const std::string& requester,
                                        const std::function<void(OptionalProductDetails)>& callback)
{
    m_productOperations->retrieveProductDetails(productId, requester, callback);
}

// Returns the list by value, so the caller may keep or change its deque without touching the
// core's data.
std::deque<tolvan::website_data_legacy::ProductDetails> ClientCore::installedProductDetailsList() const
{
    return m_productOperations->installedProductDetailsList();
}

void ClientCore::handleProductDetailsUpdate(const tolvan::website_data_legacy::ProductDetails& details)
{
    m_productOperations->handleProductDetailsUpdate(details);
}

void ClientCore::scheduleSingleProductCheckTask(const std::string& requester, const ProductId& productId,
                                                const tolvan::product_management::UpdateCheckMode& mode)
{
    m_productOperations->scheduleSingleProductCheckTask(requester, productId, mode);
}

bool ClientCore::handleProductUninstallationStartedExternally(const ProductId& productId)
{
    // This interface brings no decision sink, so a default-constructed one fills the parameter and
    // the caller learns the outcome from the returned bool.
    return m_productOperations->handleProductUninstallationStartedExternally(
        productId, tolvan::client_application::CommandDecisionSink());
}

void ClientCore::abortUninstallProduct(const ProductId& productId, tolvan::fundamentals::AbortReason reason)
{
    m_productOperations->abortUninstallProduct(productId, reason);
}

void ClientCore::continueUninstallProduct()
{
    // The signal goes out first: slots connected directly have already run when the operations are
    // told to continue.
    emit unpauseUninstallProduct();
    m_productOperations->continueUninstallProduct();
}

bool ClientCore::scheduleRemovingGameFromDb(const ProductId& productId)
{
    return m_productOperations->scheduleRemovingGameFromDb(productId);
}

tolvan::scheduling::JobAddingResult ClientCore::addCloudSavesBackupDownloadJob(const ProductId& productId)
{
    return m_productOperations->addCloudSavesBackupDownloadJob(productId);
}

void ClientCore::visit(const tolvan::communication::InstallFreeToPlayAction& action)
{
    m_productOperations->visit(action);
}

void ClientCore::handleBuildsListUpdate(const tolvan::content_system::BuildsList& buildsList)
{
    m_productOperations->handleBuildsListUpdate(buildsList);
}

void ClientCore::handleProductStateChanged(const ProductId& productId)
{
    m_productOperations->handleProductStateChanged(productId);
}

void ClientCore::retryProductSync(const ProductId& productId)
{
    m_productOperations->retryProductSync(productId);
}

// Both tests must hold. With user 7 signed in, an action for user 9 is passed over, and so is one
// for user 7 whose isOwned() is false, as when releases are lost.
void ClientCore::visit(const tolvan::communication::OwnedGameReleaseKeysChangedAction& action)
{
    // Only the signed-in user's new releases are installed into.
    if (action.isOwned() && action.userId() == m_requestSender.userId()) {
        // The pointer is used untested, so the controller has to exist before such actions are
        // delivered to the core.
        m_automaticDlcInstallationController->processNewlyOwnedReleases(action.keys());
    }
}

}  // namespace TolvanClient
