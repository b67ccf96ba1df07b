#pragma once

#include <cstdint>

namespace tolvan::protocols::communication_service {
enum SynchronizationModifierFlag : int;
}

namespace tolvan::cloud_storage {

// The preconditions one cloud-save synchronisation applies, as a set of bits.
enum class CloudSyncAttribute : std::uint32_t {
    None = 0,
    // Without an installation id the synchronisation is aborted.
    InstallationIdRequired = 0x01,
    // Skipped while a process runs inside the game's folder.
    SkipWhileProcessRunsInGameFolder = 0x02,
    // Skipped when the caller's enabled flag is false.
    SkipWhenDisabled = 0x04,
    // A conflict left by a synchronisation already running is reported as a conflict.
    ReportConflictOfRunningSync = 0x08,
    // A backup download: a kind of its own when two requests for one product meet.
    BackupSync = 0x10,
    // Allowed only for the share of users the rollout value names.
    UserRollout = 0x40,
    // An exceeded quota waits for the user's acknowledgement and is announced.
    EmitQuotaExceeded = 0x80,
};

constexpr CloudSyncAttribute operator|(CloudSyncAttribute left, CloudSyncAttribute right)
{
    return static_cast<CloudSyncAttribute>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

constexpr CloudSyncAttribute operator&(CloudSyncAttribute left, CloudSyncAttribute right)
{
    return static_cast<CloudSyncAttribute>(static_cast<std::uint32_t>(left) & static_cast<std::uint32_t>(right));
}

// Whether every bit of `wanted` is set in `attributes`.
constexpr bool hasAttribute(CloudSyncAttribute attributes, CloudSyncAttribute wanted)
{
    return (attributes & wanted) == wanted;
}

// The synchronisation modifier that keeps local files from being deleted.
inline constexpr int disableLocalDeletionModifier = 32;

// No modifier when local deletion is enabled, the disable-local-deletion modifier when it is not.
protocols::communication_service::SynchronizationModifierFlag flagsForLocalDeletion(bool enabled);

// The log channel of cloud-save synchronisation.
inline constexpr const char* cloudSyncChannel = "CloudSync";

// Cloud saves run for a product only when its configuration supports them, its own setting is on
// and the user's global setting is on.
constexpr bool isCloudStorageEnabled(bool supported, bool productSetting, bool feature)
{
    return supported && productSetting && feature;
}

}  // namespace tolvan::cloud_storage
