#include "client_core/ClientCore.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/GameViewManagementListener.h"
#include "client_core/InstallationScreenDataListener.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/Preferences.h"
#include "ui/LauncherModeProduct.h"
#include "website_data_content/InstallationData.h"

// Installation data for the screen, and the launcher mode's start of the client page.
namespace TolvanClient {

using tolvan::fundamentals::ProductId;

tolvan::fundamentals::Optional<tolvan::website_data::InstallationData>
ClientCore::installationData(const ProductId& productId) const
{
    return m_installationDataProvider->get(productId);
}

void ClientCore::handleInstallationDataUpdate(const tolvan::website_data::InstallationData& data)
{
    m_notificationQueue.enqueue(makeCoreNotification<InstallationScreenDataListener>(
        [data](InstallationScreenDataListener* listener) { listener->onInstallationScreenDataFetched(data); }));
    // Only a complete answer is worth keeping: anything else is asked for again next time.
    if (data.result() == tolvan::website_data::InstallationData::Result::Success) {
        m_installationDataProvider->update(data);
    }
}

void ClientCore::clearInstallationDataCache(const tolvan::fundamentals::Optional<ProductId>& productId)
{
    m_installationDataProvider->purge(productId);
}

void ClientCore::prepareLauncherModeAdhocData(const tolvan::ui::LauncherModeProduct& product)
{
    if (const auto productId = tolvan::fundamentals::tryToProductId(product.releaseKey)) {
        fetchGameViewInformation(*productId, tolvan::preferences::Preferences::Instance().language(), true, true, true);
        if (product.showInstallationScreen) {
            handleShowInstallationScreenEvent(*productId, product.loginType);
        }
    }
    m_notificationQueue.enqueue(makeCoreNotification<GameViewManagementListener>(
        [](GameViewManagementListener* listener) { listener->onClientPageInitializationReady(); }));
}

}  // namespace TolvanClient
