#pragma once

#include "service_message_interchange/CloudSyncContext.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::protocols::communication_service {
enum StorageSynchronizationFailureNotification_FailureReason : int;
}  // namespace tolvan::protocols::communication_service

// What the link and the cloud-saves synchronizer make of the storage synchronisation messages,
// apart from the messages themselves. Pure functions; any thread.
namespace tolvan::service_message_interchange::internals {

// The outcome a failure notification reports; a notification without a reason (also one whose
// number the enumeration does not know) failed for no particular reason.
CloudSyncResult cloudSyncResultFromFailureReason(
    const std::optional<protocols::communication_service::StorageSynchronizationFailureNotification_FailureReason>&
        reason);

// The progress of a synchronisation in percent; nothing is done of nothing at all.
double synchronizationProgressPercentage(std::uint32_t current, std::uint32_t total);

// One named local folder of a product's cloud saves, its path already expanded.
struct StorageLocationEntry {
    std::string name;
    std::string path;

    bool operator==(const StorageLocationEntry&) const = default;
};

// The name of the game SDK's own storage, always the last location of a request.
inline constexpr const char* defaultStorageLocationName = "__default";

// The locations of a synchronisation request in the configuration's order: with an override
// folder every path is that folder joined with the location's name; a location whose name is not
// one plain name is left out (logged as a warning naming it), and so is one whose path comes out
// empty (logged as an error); last comes the SDK's own storage, empty without an override folder.
std::vector<StorageLocationEntry>
storageSynchronizationLocations(const std::vector<StorageLocationEntry>& configured, const std::string& productId,
                                const std::optional<std::filesystem::path>& overrideFolder);

}  // namespace tolvan::service_message_interchange::internals
