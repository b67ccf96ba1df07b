#include "client_core/ClientCoreProxy.h"

#include "client/app/AutoUpdateController.h"
#include "client/app/PrivateChannelPasswordController.h"
#include "client/app/QovActionReceiver.h"
#include "client_core/ClientCore.h"
#include "client_core/CoreRules.h"
#include "client_core/SettingsChangedReceiver.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/Actions.h"
#include "product_management/UpdateCheckMode.h"
#include "service_library/Logger.h"

// The constructor's connections of the controllers and the action receiver that call into the
// core; each does nothing while the proxy holds no core.
namespace TolvanClient {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::service_library::Logger;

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

    using tolvan::client::app::QovActionReceiver;
    connect(
        m_actionReceiver.get(), &QovActionReceiver::startInstallQovGame, this,
        [this](const ProductId& productId) {
            Logger::Debug("Showing InstallationScreen for productId {}", productId.str());
            publishAction(
                std::make_unique<tolvan::communication::ShowInstallationScreenAction>(GameReleaseKey(productId)));
        },
        Qt::DirectConnection);
    connect(
        m_actionReceiver.get(), &QovActionReceiver::startUninstallQovGame, this,
        [this](const ProductId& productId, bool removeSaves) {
            if (m_core) {
                m_core->scheduleUninstallProduct(productId, false, removeSaves);
            }
        },
        Qt::DirectConnection);
    connect(m_actionReceiver.get(), &QovActionReceiver::loginPopupClosed, this,
            &ClientCoreProxy::handleLoginPopupClosed, Qt::DirectConnection);
    connect(
        m_actionReceiver.get(), &QovActionReceiver::abortCloudSync, this,
        [this](const GameReleaseKey& key) {
            if (m_core) {
                m_core->cloudSavesSynchronizer().synchronizer().abortSync(ProductId(key));
            }
        },
        Qt::DirectConnection);
    connect(
        m_actionReceiver.get(), &QovActionReceiver::retryCloudSync, this,
        [this](const GameReleaseKey& key) {
            if (!m_core) {
                return;
            }
            m_core->cloudSavesSynchronizer().retryCloudSync(ProductId(key), [this, key](float progress) {
                publishAction(std::make_unique<tolvan::communication::SendCloudSyncUpdateAction>(
                    key, core_rules::clampedProgress(progress)));
            });
        },
        Qt::DirectConnection);
}

}  // namespace TolvanClient
