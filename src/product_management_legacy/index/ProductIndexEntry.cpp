#include "product_management_legacy/index/ProductIndexEntry.h"

#include "fundamentals/RandomNumberGenerator.h"

#include <limits>
#include <utility>

namespace tolvan::product_management_legacy::index {

std::uint64_t randomInstallationId()
{
    // One engine for the process, behind the generator's own mutex: ids drawn on several threads
    // come from one sequence, and every id fits a signed 64-bit column.
    static fundamentals::RandomNumberGenerator<long long> generator(1, std::numeric_limits<long long>::max());
    return static_cast<std::uint64_t>(generator());
}

ProductIndexEntry::ProductIndexEntry(product_management::ProductBuildIdentification currentBuild,
                                     fundamentals::Optional<product_management::ProductBuildIdentification> targetBuild,
                                     product_modification::ProductInstallationState installationState,
                                     product_modification::ProductOperationState operationState,
                                     content_system::legacy::AvailableProductLanguages availableLanguages,
                                     std::string localPath, std::string downloadsPath, std::string supportPath,
                                     fundamentals::Optional<std::int32_t> lastSyncSuccess,
                                     fundamentals::Optional<std::int32_t> lastSyncFailure,
                                     fundamentals::Optional<std::uint64_t> installationId)
    : currentBuild(std::move(currentBuild)), targetBuild(std::move(targetBuild)), installationState(installationState),
      operationState(operationState), availableLanguages(std::move(availableLanguages)),
      localPath(std::move(localPath)), downloadsPath(std::move(downloadsPath)), supportPath(std::move(supportPath)),
      lastSyncSuccess(lastSyncSuccess), lastSyncFailure(lastSyncFailure),
      installationId(installationId ? *installationId : randomInstallationId())
{
}

bool ProductIndexEntry::operator==(const ProductIndexEntry& other) const
{
    return currentBuild == other.currentBuild && targetBuild == other.targetBuild &&
           installationState == other.installationState && operationState == other.operationState &&
           availableLanguages == other.availableLanguages && localPath == other.localPath &&
           downloadsPath == other.downloadsPath && supportPath == other.supportPath &&
           lastSyncSuccess == other.lastSyncSuccess && lastSyncFailure == other.lastSyncFailure &&
           installationId == other.installationId;
}

}  // namespace tolvan::product_management_legacy::index
