#pragma once

#include "fundamentals/Optional.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/CloudSyncDialogs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qov::protocols::pb {
class Header;
}  // namespace qov::protocols::pb

namespace tolvan::protocols::communication_service {
class StorageSynchronizationProgressNotification;
class StorageSynchronizationSuccessNotification;
class StorageSynchronizationFailureNotification;
}  // namespace tolvan::protocols::communication_service

namespace tolvan::service_message_interchange::internals {

// The parse operations of the communication service's notifications (no key).
struct CommProtocolReader {
    static bool ParseStorageSynchronizationProgressNotification(
        const qov::protocols::pb::Header& header, const std::string& content,
        protocols::communication_service::StorageSynchronizationProgressNotification& message);
    static bool ParseStorageSynchronizationSuccessNotification(
        const qov::protocols::pb::Header& header, const std::string& content,
        protocols::communication_service::StorageSynchronizationSuccessNotification& message);
    static bool ParseStorageSynchronizationFailureNotification(
        const qov::protocols::pb::Header& header, const std::string& content,
        protocols::communication_service::StorageSynchronizationFailureNotification& message);
};

// What the notifications of a running cloud-save synchronisation tell.
struct StorageSynchronizationProgress {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    fundamentals::Optional<std::string> clientId;
};

struct StorageSynchronizationSuccess {
    std::string clientId;
};

struct StorageSynchronizationFailure {
    std::string clientId;
    CloudSyncResult result = CloudSyncResult::UndefinedFailure;
    fundamentals::Optional<ConflictDetails> conflictDetails;
    fundamentals::Optional<QuotaExceededDetails> quotaExceededDetails;
};

using CommServiceNotification =
    std::variant<StorageSynchronizationProgress, StorageSynchronizationSuccess, StorageSynchronizationFailure>;

// A notification of the communication service (sort 1) as the link hands it on; empty for a frame
// that does not parse (logged) and for every type the client does not read.
std::optional<CommServiceNotification> decodeCommServiceNotification(const qov::protocols::pb::Header& header,
                                                                     const std::string& content);

}  // namespace tolvan::service_message_interchange::internals
