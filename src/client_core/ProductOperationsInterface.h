#pragma once

#include <cstdint>
#include <string>

namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::fundamentals::language {
class Language;
}
namespace tolvan::product_management {
struct ProductBuildIdentification;
class ProductLock;
}  // namespace tolvan::product_management
namespace tolvan::scheduling {
struct JobAddingResult;
}
namespace tolvan::ui {
class ProductSyncRequest;
}

namespace tolvan::client::core {

// The client core's operations on products that the product checks start. Implemented by the core;
// called on the thread of the check task.
class ProductOperationsInterface {
public:
    virtual ~ProductOperationsInterface();

    virtual void scheduleUninstallProduct(const fundamentals::ProductId& productId, bool launchedExternally,
                                          bool removeSaves) = 0;
    // Removes the product from the installed products and its stored state; false when it is not
    // installed or the removal failed.
    virtual bool forgetProduct(const fundamentals::ProductId& productId,
                               const product_management::ProductLock& lock) = 0;
    virtual void fetchProductDetailsAndScheduleInstallJobAsync(const ui::ProductSyncRequest& request) = 0;
    // Queues an update (a verify-and-repair with `repair`) to the identification; one without build
    // id means the latest build.
    virtual scheduling::JobAddingResult
    addUpdateProductJob(const product_management::ProductBuildIdentification& target, bool repair) = 0;
    virtual void scheduleInstallJobAsync(const fundamentals::ProductId& productId,
                                         const fundamentals::language::Language& language,
                                         const std::string& installPath) = 0;
    // The build id that the scan-and-import of the game on disk records; failures are thrown.
    virtual std::uint64_t fetchBuildIdForScanAndImport(const fundamentals::ProductId& productId) = 0;
};

}  // namespace tolvan::client::core
