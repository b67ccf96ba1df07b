#pragma once

#include <string>

namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::offline_products {
class MiniManifestContents;
}
namespace tolvan::content_system {
class ProductContents;
}
namespace tolvan::product_management {
class ProductConfiguration;
class ProductLock;
class ProductModificationTarget;
class ProductSettings;
}  // namespace tolvan::product_management
namespace tolvan::product_modification {
class ProductState;
}

namespace tolvan::task::internals {

// What the install task records once a build is in place.
struct InstallationRecord {
    const fundamentals::ProductId& productId;
    const offline_products::MiniManifestContents& miniManifest;
    const product_management::ProductModificationTarget& target;
    unsigned generation;
    const product_management::ProductSettings& settings;
    const product_management::ProductConfiguration& configuration;
    const content_system::ProductContents& installedFiles;
    bool updatesDisabled;
};

// The final transaction of an installation, under the database's write lock: the product's title,
// its play tasks, the installed product (the entry kept when the set holds the product), its files
// and its state, installed with nothing going on. `lock` must hold the product.
void recordInstallation(const InstallationRecord& record, product_modification::ProductState& state,
                        const product_management::ProductLock& lock);

}  // namespace tolvan::task::internals
