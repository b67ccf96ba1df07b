/*
 * Turns a frame's header and raw content into one of three plain notification structs. The
 * header's type selects the generated message, a parse wrapper fills it through the shared generic
 * parser, and the fields are then copied out, so that callers need not know the generated classes.
 * No state is kept between calls. An empty result stands both for a frame that failed to parse and
 * for a type without a case here, so a caller cannot tell the two apart.
 */
#include "service_message_interchange/internals/CommProtocolReader.h"

#include "service_library/Logger.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/StorageSynchronizationMessages.h"

#include <qov_pb.pb.h>
#include <tolvan_communication_service.pb.h>

namespace tolvan::service_message_interchange::internals {

using service_library::Logger;
namespace comm = protocols::communication_service;

bool CommProtocolReader::ParseStorageSynchronizationProgressNotification(
    const qov::protocols::pb::Header& header, const std::string& content,
    comm::StorageSynchronizationProgressNotification& message)
{
    return GenericQovPbReader::genericParse(content, header, message, "StorageSynchronizationProgressNotification",
                                            nullptr);
}

bool CommProtocolReader::ParseStorageSynchronizationSuccessNotification(
    const qov::protocols::pb::Header& header, const std::string& content,
    comm::StorageSynchronizationSuccessNotification& message)
{
    return GenericQovPbReader::genericParse(content, header, message, "StorageSynchronizationSuccessNotification",
                                            nullptr);
}

bool CommProtocolReader::ParseStorageSynchronizationFailureNotification(
    const qov::protocols::pb::Header& header, const std::string& content,
    comm::StorageSynchronizationFailureNotification& message)
{
    return GenericQovPbReader::genericParse(content, header, message, "StorageSynchronizationFailureNotification",
                                            nullptr);
}

std::optional<CommServiceNotification> decodeCommServiceNotification(const qov::protocols::pb::Header& header,
                                                                     const std::string& content)
{
    Logger::Debug("Message from Communication service received: type -- {}.", header.type());
    switch (header.type()) {
    case comm::STORAGE_SYNCHRONIZATION_PROGRESS_NOTIFICATION: {
        comm::StorageSynchronizationProgressNotification message;
        if (!CommProtocolReader::ParseStorageSynchronizationProgressNotification(header, content, message)) {
            return std::nullopt;
        }
        // Both counts are passed on as received, 3 of 12 as numerator 3 and denominator 12.
        // Nothing here checks that the total is non-zero, so whoever divides by it has to.
        return StorageSynchronizationProgress{message.current(), message.total(), message.client_id()};
    }
    case comm::STORAGE_SYNCHRONIZATION_SUCCESS_NOTIFICATION: {
        comm::StorageSynchronizationSuccessNotification message;
        if (!CommProtocolReader::ParseStorageSynchronizationSuccessNotification(header, content, message)) {
            return std::nullopt;
        }
        return StorageSynchronizationSuccess{message.client_id()};
    }
    case comm::STORAGE_SYNCHRONIZATION_FAILURE_NOTIFICATION: {
        comm::StorageSynchronizationFailureNotification message;
        if (!CommProtocolReader::ParseStorageSynchronizationFailureNotification(header, content, message)) {
            return std::nullopt;
        }
        StorageSynchronizationFailure failure;
        failure.clientId = message.client_id();
        // Reading an unset protobuf enumeration yields its default value, which looks the same as
        // one that was sent, so presence is asked first. The absent case goes through the same
        // mapping with nullopt, which keeps the choice of the fallback result in one place.
        if (message.has_failure_reason()) {
            failure.result = cloudSyncResultFromFailureReason(message.failure_reason());
        } else {
            failure.result = cloudSyncResultFromFailureReason(std::nullopt);
            Logger::Info("No cloud sync failure reason was received. Defaulting to {}",
                         static_cast<int>(failure.result));
        }
        // Both sets of details depend only on their presence in the message, not on the failure
        // reason. Absent ones stay empty instead of turning into zeros that would look like real
        // times or sizes.
        if (message.has_conflict_details()) {
            failure.conflictDetails =
                ConflictDetails{message.conflict_details().local_time(), message.conflict_details().remote_time()};
        }
        if (message.has_quota_exceeded_details()) {
            const auto& quota = message.quota_exceeded_details();
            // The four sizes are passed by position, so their order must follow
            // QuotaExceededDetails.
            failure.quotaExceededDetails = QuotaExceededDetails{quota.quota_bytes(), quota.quota_used_bytes(),
                                                                quota.to_upload_bytes(), quota.additional_bytes()};
        }
        return failure;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace tolvan::service_message_interchange::internals
