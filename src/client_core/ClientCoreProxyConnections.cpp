#include "client_core/ClientCoreProxy.h"

#include "client/app/AutoUpdateController.h"
#include "client/app/PrivateChannelPasswordController.h"
#include "client_core/ClientCore.h"
#include "client_core/SettingsChangedReceiver.h"
#include "product_management/UpdateCheckMode.h"

// The constructor's connections of the controllers that call into the core; each does nothing
// while the proxy holds no core.
namespace TolvanClient {

using tolvan::fundamentals::ProductId;

void ClientCoreProxy::connectControllerRequests()
{
    using tolvan::client::app::AutoUpdateController;
    using tolvan::client::app::PrivateChannelPasswordController;
    connect(
        m_privateChannelPasswordController.get(), &PrivateChannelPasswordController::fetchGameViewInformation, this,
        [this](const ProductId& productId) { fetchGameViewInformation(productId, true); }, Qt::DirectConnection);
    connect(
        m_autoUpdateController.get(), &AutoUpdateController::scheduleSingleProductCheckTask, this,
        [this](const ProductId& productId) {
            if (m_core) {
                m_core->scheduleSingleProductCheckTask("auto-update setting changed", productId,
                                                       tolvan::product_management::UpdateCheckMode::ForceUpdate);
            }
        },
        Qt::DirectConnection);
    connect(m_settingsChangedReceiver.get(), &SettingsChangedReceiver::featureAutoUpdateGamesChanged,
            m_autoUpdateController.get(), &AutoUpdateController::onFeatureAutoUpdateGamesChanged, Qt::DirectConnection);
}

}  // namespace TolvanClient
