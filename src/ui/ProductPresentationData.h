/*
 * Gathers what the pages need to know of one product into a single snapshot. The constructor takes
 * all the parts at once and there are no setters, so a changed part calls for a newly built
 * object. Most accessors hand back a stored part as it is; the play-task accessors look into the
 * mini-manifest, and gameName() picks the first usable name from several parts. The product id has
 * no field of its own and is read from the build identification.
 */
#pragma once

#include "cloud_storage/CloudSynchronization.h"
#include "content_system/AvailableProductLanguages.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductOperationState.h"
#include "sql_fundamentals/ProductFamily.h"

#include <string>
#include <vector>

namespace tolvan::ui {

// What the pages show of a product that is being prepared, installed or is installed: its build,
// its mini-manifest, its states, languages, settings, cloud synchronisation, what it supports and
// its family. A plain value; the parts are read back unchanged.
class ProductPresentationData {
public:
    // The parts come by value, so a caller that no longer needs one can move it in. The three
    // flags stand side by side as plain bools (cloud saves, overlay, backup download), and the
    // compiler accepts them in any order, so check each call against this list.
    ProductPresentationData(product_management::ProductBuildIdentification buildIdentification,
                            offline_products::MiniManifestContents miniManifest,
                            product_modification::ProductInstallationState installationState,
                            product_modification::ProductOperationState operationState,
                            content_system::AvailableProductLanguages languages,
                            product_management::ProductSettings settings,
                            cloud_storage::CloudSynchronization cloudSynchronization, bool cloudSavesSupported,
                            bool overlaySupported, bool cloudStorageBackupDownloadEnabled,
                            sql_fundamentals::ProductFamily family);

    // Taken from the build identification, so the two can't disagree. The reference is valid only
    // as long as this object lives.
    const fundamentals::ProductId& productId() const { return m_buildIdentification.productId; }
    const product_management::ProductBuildIdentification& buildIdentification() const { return m_buildIdentification; }
    const offline_products::MiniManifestContents& miniManifest() const { return m_miniManifest; }
    product_modification::ProductInstallationState installationState() const { return m_installationState; }
    product_modification::ProductOperationState operationState() const { return m_operationState; }
    const content_system::AvailableProductLanguages& languages() const { return m_languages; }
    const product_management::ProductSettings& settings() const { return m_settings; }
    const cloud_storage::CloudSynchronization& cloudSynchronization() const { return m_cloudSynchronization; }
    bool cloudSavesSupported() const { return m_cloudSavesSupported; }
    bool overlaySupported() const { return m_overlaySupported; }
    bool cloudStorageBackupDownloadEnabled() const { return m_cloudStorageBackupDownloadEnabled; }
    const sql_fundamentals::ProductFamily& family() const { return m_family; }

    // Refers straight to the mini-manifest's own list without a copy, so it must not outlive this
    // object.
    const std::vector<offline_products::LaunchAction>& getPlayTasks() const { return m_miniManifest.launchActions; }
    // Returned by value, unlike getPlayTasks(), so the caller owns the list.
    std::vector<offline_products::LaunchAction> getGamePlayTasks() const { return m_miniManifest.gamePlayTasks(); }
    // The result can be empty, so test it before reading the task.
    fundamentals::Optional<offline_products::LaunchAction> getPrimaryPlayTask() const
    {
        return m_miniManifest.primaryPlayTask();
    }
    // The family's base name, else the mini-manifest's, else (with a warning) the product id.
    std::string gameName() const;

private:
    // Members are initialised in this declared order, whatever the order of the constructor's
    // list; keep the two alike when adding one.
    product_management::ProductBuildIdentification m_buildIdentification;
    offline_products::MiniManifestContents m_miniManifest;
    product_modification::ProductInstallationState m_installationState;
    product_modification::ProductOperationState m_operationState;
    content_system::AvailableProductLanguages m_languages;
    product_management::ProductSettings m_settings;
    cloud_storage::CloudSynchronization m_cloudSynchronization;
    bool m_cloudSavesSupported;
    bool m_overlaySupported;
    bool m_cloudStorageBackupDownloadEnabled;
    sql_fundamentals::ProductFamily m_family;
};

}  // namespace tolvan::ui
