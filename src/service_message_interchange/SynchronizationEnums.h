#pragma once

#include "service_message_interchange/CloudSyncContext.h"

// The policies and modifier flags of a cloud-save synchronisation request are the communication
// service's own enumerations, generated from its schema; this header adds what the client needs
// around them. It is the one header of the tree that brings a generated header along, since the
// cloud-save callers pass these values through their own interfaces.
#include <tolvan_communication_service.pb.h>

#include <cstdint>

namespace tolvan::protocols::communication_service {

// "No modifiers": the number 0, which the enumeration of single bits has no member for.
constexpr SynchronizationModifierFlag SYNCHRONIZATION_MODIFIER_NONE = static_cast<SynchronizationModifierFlag>(0);

constexpr SynchronizationModifierFlag operator|(SynchronizationModifierFlag left, SynchronizationModifierFlag right)
{
    return static_cast<SynchronizationModifierFlag>(static_cast<std::uint32_t>(left) |
                                                    static_cast<std::uint32_t>(right));
}

}  // namespace tolvan::protocols::communication_service

namespace tolvan::service_message_interchange {

// Only a synchronisation that ran to its end without a failure counts as a success.
constexpr bool isSyncResultSuccess(CloudSyncResult result)
{
    return result == CloudSyncResult::Success;
}

// Every result but a success and a disabled synchronisation is a failure, an abort included.
constexpr bool isSyncResultFailure(CloudSyncResult result)
{
    return result != CloudSyncResult::Success && result != CloudSyncResult::SyncDisabled;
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
    return (static_cast<std::uint32_t>(flags) &
            static_cast<std::uint32_t>(protocols::communication_service::SYNCHRONIZATION_MODIFIER_DO_NOT_PULL |
                                       protocols::communication_service::SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH)) == 0;
}

}  // namespace tolvan::service_message_interchange
