/*
 * Keeps the shared bundle a product is shown from and replaces it when settings, configuration or
 * cloud state change. The two partial updates pick the ad-hoc bundle if it is set and otherwise
 * the product's, and build a new one from the old values with the changed ones put in. The other
 * bundle is left as it is, so a change made while ad-hoc data is set does not reach the product
 * bundle. productId and the partial updates need at least one of the two pointers to be set.
 */
#include "client_core/PresentationDataHolder.h"

#include <utility>

namespace TolvanClient {

AdhocPresentationData::AdhocPresentationData(tolvan::fundamentals::ProductId productId, std::string title,
                                             tolvan::product_management::ProductSettings settings,
                                             tolvan::cloud_storage::CloudSynchronization cloudSynchronization,
                                             bool cloudSavesSupported, bool cloudStorageBackupDownloadEnabled,
                                             tolvan::product_modification::ProductOperationState operationState,
                                             tolvan::product_modification::ProductInstallationState installationState)
    : productId(std::move(productId)), title(std::move(title)), settings(std::move(settings)),
      cloudSynchronization(std::move(cloudSynchronization)), cloudSavesSupported(cloudSavesSupported),
      cloudStorageBackupDownloadEnabled(cloudStorageBackupDownloadEnabled), operationState(operationState),
      installationState(installationState)
{
}

PresentationDataHolder::PresentationDataHolder(std::shared_ptr<AdhocPresentationData> adhoc) : m_adhoc(std::move(adhoc))
{
}

PresentationDataHolder::PresentationDataHolder(std::shared_ptr<tolvan::ui::ProductPresentationData> product)
    : m_product(std::move(product))
{
}

tolvan::fundamentals::ProductId PresentationDataHolder::productId() const
{
    return m_adhoc ? m_adhoc->productId : m_product->productId();
}

void PresentationDataHolder::update(std::shared_ptr<AdhocPresentationData> adhoc)
{
    // A null pointer here ends the ad-hoc state; from then on the product bundle is used, so that
    // one must be set by then.
    m_adhoc = std::move(adhoc);
}

void PresentationDataHolder::update(std::shared_ptr<tolvan::ui::ProductPresentationData> product)
{
    // Leaves m_adhoc alone: while that is set, productId and the partial updates keep working on
    // the ad-hoc bundle.
    m_product = std::move(product);
}

void PresentationDataHolder::update(const tolvan::product_management::ProductSettings& settings)
{
    if (m_adhoc) {
        // The reference stays valid through make_shared, because the old bundle is let go only
        // when the finished new one is assigned; if building it throws, the holder keeps the old
        // one.
        const auto& old = *m_adhoc;
        m_adhoc = std::make_shared<AdhocPresentationData>(
            old.productId, old.title, settings, old.cloudSynchronization, old.cloudSavesSupported,
            old.cloudStorageBackupDownloadEnabled, old.operationState, old.installationState);
        return;
    }
    const auto& old = *m_product;
    m_product = std::make_shared<tolvan::ui::ProductPresentationData>(
        old.buildIdentification(), old.miniManifest(), old.installationState(), old.operationState(), old.languages(),
        settings, old.cloudSynchronization(), old.cloudSavesSupported(), old.overlaySupported(),
        old.cloudStorageBackupDownloadEnabled(), old.family());
}

void PresentationDataHolder::update(const tolvan::product_management::ProductConfiguration& configuration,
                                    const tolvan::cloud_storage::CloudSynchronization& cloudSynchronization)
{
    if (m_adhoc) {
        const auto& old = *m_adhoc;
        // An ad-hoc bundle has no field for overlay support, so only the two cloud flags are taken
        // from the configuration.
        m_adhoc = std::make_shared<AdhocPresentationData>(
            old.productId, old.title, old.settings, cloudSynchronization, configuration.isCloudSavesSupported(),
            configuration.isCloudStorageBackupDownloadEnabled(), old.operationState, old.installationState);
        return;
    }
    const auto& old = *m_product;
    m_product = std::make_shared<tolvan::ui::ProductPresentationData>(
        old.buildIdentification(), old.miniManifest(), old.installationState(), old.operationState(), old.languages(),
        old.settings(), cloudSynchronization, configuration.isCloudSavesSupported(), configuration.isOverlaySupported(),
        configuration.isCloudStorageBackupDownloadEnabled(), old.family());
}

}  // namespace TolvanClient
