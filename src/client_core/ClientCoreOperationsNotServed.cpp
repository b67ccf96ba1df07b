#include "client_core/ClientCore.h"

#include "client_core/jobs/JobQueue.h"
#include "product_management/ProductBuildIdentification.h"
#include "scheduling/JobRecords.h"
#include "service_library/Logger.h"

// The core's operations on single products (installs, updates, uninstalls, imports, results) are not
// served by this build of the core: each logs that it was refused and answers with the empty result.
// The queue and the session they need are in place, so each is one definition to replace.
namespace TolvanClient {

using tolvan::service_library::Logger;

namespace {
void logNotServedOperation(const char* operation)
{
    Logger::Warning("ClientCore::{} is not served by this client; the request is dropped.", operation);
}
}  // namespace

void ClientCore::handleExtrasDownloadResult(const std::string& /*gameName*/, const std::string& /*downloadTitle*/,
                                            tolvan::product_management::ProductOperationResult /*result*/)
{
    logNotServedOperation("handleExtrasDownloadResult");
}

void ClientCore::fetchGameViewInformation(const tolvan::fundamentals::ProductId& /*productId*/,
                                          const tolvan::fundamentals::language::Language& /*language*/,
                                          bool /*refreshDetails*/, bool /*refreshBuildsList*/,
                                          bool /*refreshInstallationData*/)
{
    logNotServedOperation("fetchGameViewInformation");
}

void ClientCore::handleInstallResult(const JobResult<tolvan::fundamentals::ProductId>& /*result*/)
{
    logNotServedOperation("handleInstallResult");
}

void ClientCore::handleUpdateResult(const JobResult<tolvan::fundamentals::ProductId>& /*result*/)
{
    logNotServedOperation("handleUpdateResult");
}

void ClientCore::handleProductConfigurationStored(
    const tolvan::product_management::ProductConfiguration& /*configuration*/)
{
    logNotServedOperation("handleProductConfigurationStored");
}

void ClientCore::scheduleUninstallProduct(const tolvan::fundamentals::ProductId& /*productId*/,
                                          bool /*launchedExternally*/, bool /*removeSaves*/)
{
    logNotServedOperation("scheduleUninstallProduct");
}

bool ClientCore::forgetProduct(const tolvan::fundamentals::ProductId& /*productId*/,
                               const tolvan::product_management::ProductLock& /*lock*/)
{
    logNotServedOperation("forgetProduct");
    return false;
}

void ClientCore::fetchProductDetailsAndScheduleInstallJobAsync(const tolvan::ui::ProductSyncRequest& /*request*/)
{
    logNotServedOperation("fetchProductDetailsAndScheduleInstallJobAsync");
}

tolvan::scheduling::JobAddingResult
ClientCore::addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& /*target*/,
                                bool /*repair*/)
{
    logNotServedOperation("addUpdateProductJob");
    // Not queued: the caller must not wait for a job.
    return tolvan::scheduling::JobAddingResult(tolvan::scheduling::JobAddingCode::ErrorDuplicateJob);
}

void ClientCore::scheduleInstallJobAsync(const tolvan::fundamentals::ProductId& /*productId*/,
                                         const tolvan::fundamentals::language::Language& /*language*/,
                                         const std::string& /*installPath*/)
{
    logNotServedOperation("scheduleInstallJobAsync");
}

std::uint64_t ClientCore::fetchBuildIdForScanAndImport(const tolvan::fundamentals::ProductId& /*productId*/)
{
    logNotServedOperation("fetchBuildIdForScanAndImport");
    return 0;
}

bool ClientCore::handleAddSingleProduct(const tolvan::fundamentals::ProductId& /*productId*/,
                                        const std::string& /*path*/)
{
    logNotServedOperation("handleAddSingleProduct");
    return false;
}

tolvan::scheduling::JobAddingResult
ClientCore::addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& /*identification*/,
                                 bool /*desktopShortcut*/, bool /*autoUpdateEnabled*/,
                                 const std::string& /*installationPrefix*/,
                                 const tolvan::website_data_legacy::ProductDetails& /*details*/)
{
    logNotServedOperation("addInstallProductJob");
    return tolvan::scheduling::JobAddingResult(tolvan::scheduling::JobAddingCode::ErrorDuplicateJob);
}

void ClientCore::handleExternalCommand(const tolvan::client_application::ExternalCommand& /*command*/)
{
    logNotServedOperation("handleExternalCommand");
}

tolvan::offline_products::AddOfflineProductResult
ClientCore::handleProductInstalledExternally(const tolvan::fundamentals::ProductId& /*productId*/,
                                             const std::string& /*path*/)
{
    logNotServedOperation("handleProductInstalledExternally");
    return tolvan::offline_products::AddOfflineProductResult::UnknownError;
}

void ClientCore::handleGameUpdateCommand(const tolvan::fundamentals::ProductId& /*productId*/,
                                         const std::string& /*gameName*/,
                                         const tolvan::fundamentals::Optional<std::uint64_t>& /*buildId*/,
                                         const tolvan::fundamentals::Optional<std::string>& /*branch*/,
                                         const tolvan::fundamentals::Optional<std::string>& /*branchPassword*/)
{
    logNotServedOperation("handleGameUpdateCommand");
}

void ClientCore::handleGameInstallCommand(const tolvan::fundamentals::ProductId& /*productId*/,
                                          const std::string& /*installationDirectory*/,
                                          const tolvan::fundamentals::language::Language& /*language*/,
                                          const std::string& /*gameName*/,
                                          const tolvan::fundamentals::Optional<std::string>& /*branch*/,
                                          const tolvan::fundamentals::Optional<std::string>& /*branchPassword*/)
{
    logNotServedOperation("handleGameInstallCommand");
}

void ClientCore::handleGamePatchedExternally(
    const tolvan::fundamentals::ProductId& /*productId*/,
    const tolvan::fundamentals::Optional<tolvan::fundamentals::ProductId>& /*dlcId*/)
{
    logNotServedOperation("handleGamePatchedExternally");
}

void ClientCore::scheduleSendCampaignMessage(const std::string& /*campaign*/)
{
    logNotServedOperation("scheduleSendCampaignMessage");
}

std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>> ClientCore::generateInstalledPresentationData()
{
    return {};
}

void ClientCore::productRemovedExternally(const tolvan::fundamentals::ProductId& /*productId*/,
                                          const std::string& /*path*/)
{
    logNotServedOperation("productRemovedExternally");
}

}  // namespace TolvanClient
