#include "service_message_interchange/internals/StorageSynchronizationMessages.h"

#include "product_management/CloudSavesConfiguration.h"
#include "service_library/Logger.h"

#include <tolvan_communication_service.pb.h>

namespace tolvan::service_message_interchange::internals {

CloudSyncResult cloudSyncResultFromFailureReason(
    const std::optional<protocols::communication_service::StorageSynchronizationFailureNotification_FailureReason>&
        reason)
{
    using Notification = protocols::communication_service::StorageSynchronizationFailureNotification;
    if (!reason) {
        return CloudSyncResult::UndefinedFailure;
    }
    switch (*reason) {
    case Notification::FAILURE_REASON_UNDEFINED:
        return CloudSyncResult::UndefinedFailure;
    case Notification::FAILURE_REASON_CONFLICT:
        return CloudSyncResult::Conflict;
    case Notification::FAILURE_REASON_ABORTED:
        return CloudSyncResult::Aborted;
    case Notification::FAILURE_REASON_QUOTA_EXCEEDED:
        return CloudSyncResult::QuotaExceeded;
    case Notification::FAILURE_REASON_NO_DISC_SPACE:
        return CloudSyncResult::NotEnoughDiskSpace;
    }
    // A number the enumeration lacks counts as no reason, as the parser keeps it among the
    // unknown fields.
    return CloudSyncResult::UndefinedFailure;
}

double synchronizationProgressPercentage(std::uint32_t current, std::uint32_t total)
{
    if (total == 0) {
        return 0.0;
    }
    return static_cast<double>(current) / static_cast<double>(total) * 100.0;
}

std::vector<StorageLocationEntry>
storageSynchronizationLocations(const std::vector<StorageLocationEntry>& configured, const std::string& productId,
                                const std::optional<std::filesystem::path>& overrideFolder)
{
    std::vector<StorageLocationEntry> locations;
    locations.reserve(configured.size() + 1);
    for (const StorageLocationEntry& location : configured) {
        // Checked again where the name becomes a folder: the configuration may come from anywhere
        // (a stored row, a test), and a name such as "../outside" or "/tmp" joined to the backup
        // folder would let the service download saves over files outside it.
        if (!product_management::isPlainCloudSavesLocationName(location.name)) {
            service_library::Logger::Warning(
                "Cloud sync location name '{}' for product '{}' is not a plain name; the location is left out.",
                location.name, productId);
            continue;
        }
        std::string path = overrideFolder ? (*overrideFolder / location.name).string() : location.path;
        if (path.empty()) {
            service_library::Logger::Error("Cloud sync location (name: '{}') for product '{}' is empty!", location.name,
                                           productId);
            continue;
        }
        locations.push_back({location.name, std::move(path)});
    }
    locations.push_back(
        {defaultStorageLocationName, overrideFolder ? (*overrideFolder / defaultStorageLocationName).string() : ""});
    return locations;
}

}  // namespace tolvan::service_message_interchange::internals
