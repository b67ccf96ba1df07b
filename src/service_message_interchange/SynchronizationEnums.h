#pragma once

#include "service_message_interchange/CloudSyncContext.h"

// The synchronisation values of the communication service's messages that the client sends with
// a cloud-save synchronisation request.
namespace tolvan::protocols::communication_service {

enum SynchronizationPolicy : int {
    SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT = 0,
};

// Bits; a request carries their sum.
enum SynchronizationModifierFlag : int {
    SYNCHRONIZATION_MODIFIER_NONE = 0,
    SYNCHRONIZATION_MODIFIER_RESTORE_MISSING = 4,
    SYNCHRONIZATION_MODIFIER_DISABLE_LOCAL_DELETION = 32,
};

constexpr SynchronizationModifierFlag operator|(SynchronizationModifierFlag left, SynchronizationModifierFlag right)
{
    return static_cast<SynchronizationModifierFlag>(static_cast<int>(left) | static_cast<int>(right));
}

}  // namespace tolvan::protocols::communication_service

namespace tolvan::service_message_interchange {

// Only a synchronisation that ran to its end without a failure counts as a success.
constexpr bool isSyncResultSuccess(CloudSyncResult result)
{
    return result == CloudSyncResult::Success;
}

constexpr bool isSyncResultAborted(CloudSyncResult result)
{
    return result == CloudSyncResult::Aborted;
}

}  // namespace tolvan::service_message_interchange
