#pragma once

#include "service_message_interchange/CloudSyncContext.h"

// The synchronisation values of the communication service's messages that the client sends with
// a cloud-save synchronisation request.
namespace tolvan::protocols::communication_service {

enum SynchronizationPolicy : int {
    SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT = 0,
    SYNCHRONIZATION_POLICY_PREFER_LOCAL = 1,
    SYNCHRONIZATION_POLICY_PREFER_REMOTE = 2,
    SYNCHRONIZATION_POLICY_SKIP_CONFLICTS = 3,
};

// Bits; a request carries their sum.
enum SynchronizationModifierFlag : int {
    SYNCHRONIZATION_MODIFIER_NONE = 0,
    SYNCHRONIZATION_MODIFIER_DO_NOT_PULL = 1,
    SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH = 2,
    SYNCHRONIZATION_MODIFIER_RESTORE_MISSING = 4,
    SYNCHRONIZATION_MODIFIER_DO_NOT_USE_DATABASE = 8,
    SYNCHRONIZATION_MODIFIER_VERIFY_LOCAL_DATA = 16,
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

constexpr bool isSyncResultDisabled(CloudSyncResult result)
{
    return result == CloudSyncResult::SyncDisabled;
}

// A synchronisation that neither skipped the pull nor the push brought both sides up to date.
constexpr bool isSyncFull(protocols::communication_service::SynchronizationModifierFlag flags)
{
    return (static_cast<int>(flags) & (protocols::communication_service::SYNCHRONIZATION_MODIFIER_DO_NOT_PULL |
                                       protocols::communication_service::SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH)) == 0;
}

}  // namespace tolvan::service_message_interchange
