/*
 * Holds the out-of-line parts of two value classes: one describes a product for the pages, the
 * other carries an installation request. Both constructors only store what they are given, without
 * checking it. The one piece of logic is the choice of a display name, which falls back step by
 * step and ends at the product id.
 */
#include "ui/ProductPresentationData.h"
#include "ui/ProductSyncRequest.h"

#include "service_library/Logger.h"

#include <utility>

namespace tolvan::ui {

// The class-type parts are moved from the by-value parameters, so no second copy is made; the two
// states and the flags are simply copied.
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

// Tries the sources in order and returns a copy of the first name that isn't empty.
std::string ProductPresentationData::gameName() const
{
    // The name may be absent or present but empty, and both cases fall through. With an empty name
    // here and "Foo" in the mini-manifest, the result is "Foo".
    if (const auto& name = m_family.base().name(); name && !name->empty()) {
        return *name;
    }
    if (!m_miniManifest.name.empty()) {
        return m_miniManifest.name;
    }
    // Reached only when both sources lack a name. Nothing is remembered, so the warning is logged
    // again on each such call.
    service_library::Logger::Warning("Game name not found in ProductPresentationData for game {}", productId().str());
    return productId().str();
}

// Copies the arguments into the members, so the request doesn't depend on the caller's objects
// once it is built.
ProductSyncRequest::ProductSyncRequest(const fundamentals::ProductId& productId,
                                       const std::set<fundamentals::ProductId>& dlcIds,
                                       const fundamentals::language::Language& language,
                                       const std::string& installationPath, bool desktopShortcut, bool autoUpdate,
                                       bool repairRequested)
    : m_productId(productId), m_dlcIds(dlcIds), m_language(language), m_installationPath(installationPath),
      m_desktopShortcut(desktopShortcut), m_autoUpdate(autoUpdate), m_repairRequested(repairRequested)
{
}

}  // namespace tolvan::ui
