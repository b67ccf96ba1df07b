#include "product_management/BranchAndBuildSelection.h"

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductSettings.h"
#include "product_management/internals/StoreLockCheck.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"

namespace tolvan::product_management {

bool storeProductBranchAndTimestamp(const fundamentals::ProductId& productId,
                                    const fundamentals::Optional<std::string>& branch,
                                    const fundamentals::Optional<std::uint64_t>& buildId, const ProductLock& lock)
{
    // Only the holder of the product's lock may change its choice, installed or not.
    internals::requireStoreLock(lock, productId);
    fundamentals::Optional<InstalledProduct> installed = InstalledProducts::Instance().tryProduct(productId);
    if (!installed) {
        product_storage::tolvan_db::TolvanDb database("ClientCore::storeProductBranchAndTimestamp");
        ProductSettings settings =
            ProductSettings::storedSettingsOrDefault(fundamentals::GameReleaseKey(productId), database.session());
        settings.selectedBranch = branch;
        settings.selectedBuildId = buildId;
        database.session() << settings;
        database.release();
        return true;
    }
    InstalledProduct& product = *installed;
    product.settings.selectedBranch = branch;
    if (buildId) {
        product.settings.selectedBuildId = buildId;
        if (product.settings.autoUpdateEnabled) {
            service_library::Logger::Info("Disabling auto-updates for {} because rollback {} was selected",
                                          productId.str(), *buildId);
            product.settings.autoUpdateEnabled = false;
        }
    } else {
        product.settings.selectedBuildId = {};
    }
    product_storage::tolvan_db::TolvanDb database("storeProductBranchAndTimestamp store product");
    InstalledProducts::Instance().store(product, lock, database.session());
    database.release();
    return true;
}

}  // namespace tolvan::product_management
