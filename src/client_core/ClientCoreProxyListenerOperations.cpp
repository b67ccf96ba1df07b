#include "client_core/ClientCoreProxy.h"

#include "fundamentals/GameReleaseKey.h"
#include "service_library/Logger.h"

// The listener operations whose handling lives with the pages, notifications, game sessions and
// imports: this proxy does not serve them yet and logs each at Debug level, so that a notification
// that reaches it is seen in the log and has no other effect.
namespace TolvanClient {

namespace {
void logNotServedNotification(const char* operation)
{
    tolvan::service_library::Logger::Debug("ClientCoreProxy::{} is not served by this client.", operation);
}
}  // namespace

void ClientCoreProxy::onExtraDownloadResult(const std::string&, const std::string&,
                                            tolvan::product_management::ProductOperationResult)
{
    logNotServedNotification("onExtraDownloadResult");
}

void ClientCoreProxy::onOfflineGameAdded(const tolvan::fundamentals::ProductId&, const std::string&,
                                         const std::set<tolvan::fundamentals::ProductId>&)
{
    logNotServedNotification("onOfflineGameAdded");
}

void ClientCoreProxy::onJobQueueStateChanged(
    const std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>&)
{
    logNotServedNotification("onJobQueueStateChanged");
}

void ClientCoreProxy::onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond&, bool)
{
    logNotServedNotification("onDownloadSpeedUpdate");
}

void ClientCoreProxy::onProductDetailsFetched(const tolvan::website_data_legacy::ProductDetails&, bool)
{
    logNotServedNotification("onProductDetailsFetched");
}

void ClientCoreProxy::onProductDetailsFetchedForOverlay(const std::deque<tolvan::website_data_legacy::ProductDetails>&,
                                                        unsigned int)
{
    logNotServedNotification("onProductDetailsFetchedForOverlay");
}

void ClientCoreProxy::onProductDetailsFetchedForOverlayInit(
    const tolvan::fundamentals::ProductId&,
    const tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>&, bool, const std::string&)
{
    logNotServedNotification("onProductDetailsFetchedForOverlayInit");
}

void ClientCoreProxy::onBuildsListFetched(const tolvan::content_system::BuildsList&)
{
    logNotServedNotification("onBuildsListFetched");
}

void ClientCoreProxy::onProductConfigurationStored(const tolvan::product_management::ProductConfiguration&)
{
    logNotServedNotification("onProductConfigurationStored");
}

void ClientCoreProxy::onInstallationScreenDataFetched(const tolvan::website_data::InstallationData&)
{
    logNotServedNotification("onInstallationScreenDataFetched");
}

void ClientCoreProxy::onShowInstallationScreenRequest(const tolvan::fundamentals::ProductId&)
{
    logNotServedNotification("onShowInstallationScreenRequest");
}

void ClientCoreProxy::onShowGameViewScreenRequest(const tolvan::fundamentals::ProductId&)
{
    logNotServedNotification("onShowGameViewScreenRequest");
}

void ClientCoreProxy::onOfflineSingleGameAddingStarted(const tolvan::fundamentals::ProductId&)
{
    logNotServedNotification("onOfflineSingleGameAddingStarted");
}

void ClientCoreProxy::onOfflineSingleGameAdded(const tolvan::fundamentals::ProductId&, const std::string&)
{
    logNotServedNotification("onOfflineSingleGameAdded");
}

void ClientCoreProxy::onOfflineSingleGameFailed(const tolvan::fundamentals::ProductId&, const std::string&)
{
    logNotServedNotification("onOfflineSingleGameFailed");
}

void ClientCoreProxy::onClientPageInitializationReady()
{
    logNotServedNotification("onClientPageInitializationReady");
}

void ClientCoreProxy::onPrepareProductInstallationSuccess(const std::shared_ptr<tolvan::ui::ProductPresentationData>&)
{
    logNotServedNotification("onPrepareProductInstallationSuccess");
}

void ClientCoreProxy::onPrepareProductInstallationFailed(const ProductId&, const OptionalDetails&, const std::string&,
                                                         tolvan::product_management::ProductOperationResult)
{
    logNotServedNotification("onPrepareProductInstallationFailed");
}

void ClientCoreProxy::onProductInstallSuccess(const ProductId&, const std::set<ProductId>&, const OptionalDetails&,
                                              tolvan::product_modification::ProductOperationState, unsigned long long)
{
    logNotServedNotification("onProductInstallSuccess");
}

void ClientCoreProxy::onProductInstallFailed(const ProductId&, const OptionalDetails&,
                                             const tolvan::product_management::ProductOperationResultWithParam&,
                                             tolvan::product_modification::ProductOperationState)
{
    logNotServedNotification("onProductInstallFailed");
}

void ClientCoreProxy::onProductInstallAborted(const ProductId&, tolvan::product_modification::ProductOperationState)
{
    logNotServedNotification("onProductInstallAborted");
}

void ClientCoreProxy::onProductStateChanged(const ProductId&)
{
    logNotServedNotification("onProductStateChanged");
}

void ClientCoreProxy::onSyncPhaseChange(const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>&)
{
    logNotServedNotification("onSyncPhaseChange");
}

void ClientCoreProxy::onProductUninstallFinished(const ProductId&, const std::set<ProductId>&, const std::string&, bool)
{
    logNotServedNotification("onProductUninstallFinished");
}

void ClientCoreProxy::onGameRemovedDueToRollback(const ProductId&, const std::string&)
{
    logNotServedNotification("onGameRemovedDueToRollback");
}

void ClientCoreProxy::onRollbackCompleteGamePreserved(const ProductId&)
{
    logNotServedNotification("onRollbackCompleteGamePreserved");
}

void ClientCoreProxy::onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest&,
                                                             const OptionalDetails&)
{
    logNotServedNotification("onProductDetailsFetchedForInstallation");
}

void ClientCoreProxy::onProductDetailsFetchedForProductOperationNotification(
    tolvan::product_modification::ProductOperationState, const ProductId&, const std::string&, const OptionalDetails&,
    bool)
{
    logNotServedNotification("onProductDetailsFetchedForProductOperationNotification");
}

void ClientCoreProxy::onBaseProductIdOrDetailsFetched(const tolvan::fundamentals::Optional<ProductId>&,
                                                      const OptionalDetails&,
                                                      tolvan::frontend_communication::GameViewTabId)
{
    logNotServedNotification("onBaseProductIdOrDetailsFetched");
}

void ClientCoreProxy::notifyAboutExternalInstallation(const tolvan::fundamentals::ProductId&, const std::string&,
                                                      tolvan::offline_products::AddOfflineProductResult)
{
    logNotServedNotification("notifyAboutExternalInstallation");
}

}  // namespace TolvanClient
