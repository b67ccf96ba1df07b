#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "scheduling/JobRecords.h"
#include "service_message_interchange/CloudSyncContext.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}
namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::product_management {
class InstalledProduct;
struct ProductBuildIdentification;
}  // namespace tolvan::product_management
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}
namespace tolvan::website_data {
class ProductAuthorization;
}

// Steps that the install and update tasks share. They run on the task's thread.
namespace tolvan::task::internals {

// The name of the volume that holds the path, for the "path" of a disk failure; the path itself
// when the volume cannot be asked (as for a path below a file).
std::string deviceNameOf(const std::string& path);

// Whether a name that the server supplies for a folder is exactly one path component: not empty,
// no separator, not "." or "..".
bool isOneFolderName(const std::string& name);

// Whether two paths name the same folder as the kernel resolves them (links, "..", repeated
// separators); the parts that do not exist are taken as written.
bool sameFolder(const std::string& left, const std::string& right);

// The build id of the identification as the content system takes it.
fundamentals::Optional<std::uint64_t> buildIdOf(const product_management::ProductBuildIdentification& build);

// Stores the product's row with its title, also when a row without it exists already (a state
// stored earlier creates one). Under the write lock, which it takes when the session does not hold
// it (and then commits).
void storeProductTitle(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                       const std::string& title);

// Stores the product's row (a DLC's with its base) with the name the backend gave, where the row
// holds none yet: a row that a state or an authorisation stored first has no name, and the main
// database names the product from the set-up of its install on (what the client says of a job
// list that cannot be read comes from it). A stored name stays. Under the write lock, as above.
void storeMissingProductName(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                             const std::string& name,
                             const fundamentals::Optional<fundamentals::ProductId>& parent = fundamentals::nullOpt);

// What one cloud-save synchronisation after a recorded installation needs.
struct CloudSyncStep {
    cloud_storage::CloudSavesSynchronizer& synchronizer;
    service_message_interchange::CloudSyncContext context;
    const product_management::InstalledProduct& installed;
    const website_data::ProductAuthorization& authorization;
    const fundamentals::AbortSignal& abort;
    std::uint64_t userId;
    std::uint16_t cloudSynchronisation;
};

// Runs the synchronisation of a product whose configuration has a cloud-saves part, reporting
// (SyncingCloudStorage, 0), each percentage received and (SyncingCloudStorage, `finalValue`).
// The new build is recorded by then, so an error of the synchronisation is logged and does not
// change the operation's result.
void synchroniseCloudSaves(const CloudSyncStep& step,
                           const std::function<void(scheduling::ProductOperationPhase, float)>& progress,
                           float finalValue);

}  // namespace tolvan::task::internals
