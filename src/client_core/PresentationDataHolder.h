#pragma once

#include "cloud_storage/CloudSynchronization.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductOperationState.h"
#include "ui/ProductPresentationData.h"

#include <memory>
#include <string>

namespace TolvanClient {

// What the user interface shows of a game that is not installed yet (the launcher mode's game): a
// lighter bundle than the installed products' presentation data. A plain value.
struct AdhocPresentationData {
    AdhocPresentationData(tolvan::fundamentals::ProductId productId, std::string title,
                          tolvan::product_management::ProductSettings settings,
                          tolvan::cloud_storage::CloudSynchronization cloudSynchronization, bool cloudSavesSupported,
                          bool cloudStorageBackupDownloadEnabled,
                          tolvan::product_modification::ProductOperationState operationState,
                          tolvan::product_modification::ProductInstallationState installationState);

    tolvan::fundamentals::ProductId productId;
    std::string title;
    tolvan::product_management::ProductSettings settings;
    tolvan::cloud_storage::CloudSynchronization cloudSynchronization;
    bool cloudSavesSupported;
    bool cloudStorageBackupDownloadEnabled;
    tolvan::product_modification::ProductOperationState operationState;
    tolvan::product_modification::ProductInstallationState installationState;
};

// One product's presentation data, ad hoc or of an installed product; the ad-hoc data wins where
// both are set. The bundles are shared and never changed: every update makes a new one, so a
// bundle handed out earlier stays as it was. Used by one thread at a time.
class PresentationDataHolder {
public:
    explicit PresentationDataHolder(std::shared_ptr<AdhocPresentationData> adhoc);
    explicit PresentationDataHolder(std::shared_ptr<tolvan::ui::ProductPresentationData> product);

    tolvan::fundamentals::ProductId productId() const;
    bool isAdhoc() const { return static_cast<bool>(m_adhoc); }
    std::shared_ptr<AdhocPresentationData> adhoc() const { return m_adhoc; }
    std::shared_ptr<tolvan::ui::ProductPresentationData> product() const { return m_product; }

    void update(std::shared_ptr<AdhocPresentationData> adhoc);
    void update(std::shared_ptr<tolvan::ui::ProductPresentationData> product);
    void update(const tolvan::product_management::ProductSettings& settings);
    void update(const tolvan::product_management::ProductConfiguration& configuration,
                const tolvan::cloud_storage::CloudSynchronization& cloudSynchronization);

private:
    std::shared_ptr<AdhocPresentationData> m_adhoc;
    std::shared_ptr<tolvan::ui::ProductPresentationData> m_product;
};

}  // namespace TolvanClient
