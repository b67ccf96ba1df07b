#pragma once

#include "offline_products/MiniManifestContents.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductSettings.h"
#include "product_management_legacy/index/ProductIndexEntry.h"

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_management_legacy {

// One product of the legacy store: the product as the index holds it, completed with its
// mini-manifest record, its settings and its configuration from the main database. A plain value.
struct InstalledProduct : index::ProductIndexEntry {
    InstalledProduct(index::ProductIndexEntry entry, offline_products::MiniManifestContents miniManifest,
                     product_management::ProductSettings settings,
                     product_management::ProductConfiguration configuration);
    // Reads the configuration through the session. A product without one gets an empty
    // configuration and a Warning: a game that a server never configured is still installed.
    InstalledProduct(index::ProductIndexEntry entry, offline_products::MiniManifestContents miniManifest,
                     product_management::ProductSettings settings, sql_fundamentals::DatabaseSession& session);

    const index::ProductIndexEntry& indexEntry() const { return *this; }

    // The entry, the mini-manifest's product and folder, the settings and the configuration.
    bool operator==(const InstalledProduct& other) const;
    bool operator!=(const InstalledProduct& other) const { return !(*this == other); }

    offline_products::MiniManifestContents miniManifest;
    product_management::ProductSettings settings;
    product_management::ProductConfiguration configuration;
};

}  // namespace tolvan::product_management_legacy
