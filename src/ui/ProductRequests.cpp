#include "ui/ProductPresentationData.h"
#include "ui/ProductSyncRequest.h"

#include <utility>

namespace tolvan::ui {

ProductPresentationData::ProductPresentationData(product_management::ProductBuildIdentification buildIdentification,
                                                 offline_products::MiniManifestContents miniManifest,
                                                 product_modification::ProductInstallationState installationState,
                                                 product_modification::ProductOperationState operationState,
                                                 content_system::AvailableProductLanguages languages,
                                                 product_management::ProductSettings settings,
                                                 cloud_storage::CloudSynchronization cloudSynchronization,
                                                 bool cloudSavesSupported, bool overlaySupported,
                                                 bool cloudStorageBackupDownloadEnabled,
                                                 sql_fundamentals::ProductFamily family)
    : m_buildIdentification(std::move(buildIdentification)), m_miniManifest(std::move(miniManifest)),
      m_installationState(installationState), m_operationState(operationState), m_languages(std::move(languages)),
      m_settings(std::move(settings)), m_cloudSynchronization(std::move(cloudSynchronization)),
      m_cloudSavesSupported(cloudSavesSupported), m_overlaySupported(overlaySupported),
      m_cloudStorageBackupDownloadEnabled(cloudStorageBackupDownloadEnabled), m_family(std::move(family))
{
}

ProductSyncRequest::ProductSyncRequest(const fundamentals::ProductId& productId,
                                       const std::set<fundamentals::ProductId>& dlcs,
                                       const fundamentals::language::Language& language,
                                       const std::string& installDirectory, bool desktopShortcut, bool autoUpdate,
                                       bool verify)
    : m_productId(productId), m_dlcs(dlcs), m_language(language), m_installDirectory(installDirectory),
      m_desktopShortcut(desktopShortcut), m_autoUpdate(autoUpdate), m_verify(verify)
{
}

}  // namespace tolvan::ui
