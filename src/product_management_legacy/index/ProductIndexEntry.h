#pragma once

#include "content_system/legacy/AvailableProductLanguages.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_modification/ProductInstallationState.h"
#include "product_modification/ProductOperationState.h"

#include <cstdint>
#include <string>

namespace tolvan::product_management_legacy::index {

// One product as the legacy index holds it: the build on disk, the build an unfinished
// installation or update heads for, its states, names and languages, folders, cloud-save
// synchronisation times and installation id. A plain value.
struct ProductIndexEntry {
    // An empty installation id is replaced by a random one in [1, 2^63 - 1].
    ProductIndexEntry(product_management::ProductBuildIdentification currentBuild,
                      fundamentals::Optional<product_management::ProductBuildIdentification> targetBuild,
                      product_modification::ProductInstallationState installationState,
                      product_modification::ProductOperationState operationState,
                      content_system::legacy::AvailableProductLanguages availableLanguages, std::string localPath,
                      std::string downloadsPath, std::string supportPath,
                      fundamentals::Optional<std::int32_t> lastSyncSuccess,
                      fundamentals::Optional<std::int32_t> lastSyncFailure,
                      fundamentals::Optional<std::uint64_t> installationId);

    const fundamentals::ProductId& productId() const { return currentBuild.productId; }

    bool operator==(const ProductIndexEntry& other) const;
    bool operator!=(const ProductIndexEntry& other) const { return !(*this == other); }

    product_management::ProductBuildIdentification currentBuild;
    fundamentals::Optional<product_management::ProductBuildIdentification> targetBuild;
    product_modification::ProductInstallationState installationState;
    product_modification::ProductOperationState operationState;
    content_system::legacy::AvailableProductLanguages availableLanguages;
    std::string localPath;
    std::string downloadsPath;
    std::string supportPath;
    fundamentals::Optional<std::int32_t> lastSyncSuccess;
    fundamentals::Optional<std::int32_t> lastSyncFailure;
    std::uint64_t installationId;
};

// A fresh installation id: uniform in [1, 2^63 - 1], from one process-wide generator. Any thread.
std::uint64_t randomInstallationId();

}  // namespace tolvan::product_management_legacy::index
