/*
 * Gives each reason a fixed 32-bit number and a text name. The names live in a traits
 * specialization that the stream operator reads through the shared enum helpers, so a new reason
 * needs both an enumerator and a table row.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::user_library::internals {

// Why an operation on a game is not available.
enum class UnavailableOperationReason : std::int32_t {
    // Zero is a real reason, so a value-initialized variable reads as IsNotInstalled and not as
    // "no reason". Code that needs to express that nothing blocks an operation has to do so
    // outside this enum.
    IsNotInstalled = 0,
    IsInstalled = 1,
    IsNotInstalling = 2,
    IsInstalling = 3,
    IsBeforeMovingFiles = 4,
    IsMovingFilesOrLater = 5,
    OperationFailedWithNonRetryError = 6,
    IsBeingModified = 7,
    IsNotBeingModified = 8,
    IsNotOwned = 9,
    IsOwned = 10,
    NoBuildsOnSelectedBranch = 11,
    NoBranches = 12,
    // The numbering jumps from 12 to 15, so a number is not a position in the name table: this
    // value is 15, but its row has index 13.
    NoUpdateAvailable = 15,
    IsNotUpdating = 16,
    IsCloudSyncing = 17,
    IsNotCloudSyncing = 18,
    HasScheduledJob = 19,
    HasNoScheduledJob = 20,
    InstallationBroken = 21,
    IsRunning = 22,
    HasNoPrimaryPlayTask = 23,
    IsNotSyncable = 24,
    PlatformDoesNotExist = 25,
    PlatformDoesNotSupportOperation = 26,
    IsExecutableLinked = 27,
    IsExecutableNotLinked = 28,
    CloudSyncHasNotFailed = 29,
    NoScreenshotsFolder = 30,
    ModsAreNotSupported = 31,
};

}  // namespace tolvan::user_library::internals

namespace tolvan::fundamentals::enum_traits {

// Stands in the traits' own namespace, as an explicit specialization must be declared in a
// namespace enclosing the primary template, and after the enum, whose enumerators it uses.
template <>
struct EnumTraits<tolvan::user_library::internals::UnavailableOperationReason>
    : ValueNameTable<tolvan::user_library::internals::UnavailableOperationReason> {
    using E = tolvan::user_library::internals::UnavailableOperationReason;
    static constexpr std::string_view typeName = "UnavailableOperationReason";
    // Each name is the enumerator with a lower-case first letter. The array's length comes from
    // its rows, so the declaration itself still compiles when an enumerator has no row.
    static constexpr ValueName<E> valueNames[] = {
        {E::IsNotInstalled, "isNotInstalled"},
        {E::IsInstalled, "isInstalled"},
        {E::IsNotInstalling, "isNotInstalling"},
        {E::IsInstalling, "isInstalling"},
        {E::IsBeforeMovingFiles, "isBeforeMovingFiles"},
        {E::IsMovingFilesOrLater, "isMovingFilesOrLater"},
        {E::OperationFailedWithNonRetryError, "operationFailedWithNonRetryError"},
        {E::IsBeingModified, "isBeingModified"},
        {E::IsNotBeingModified, "isNotBeingModified"},
        {E::IsNotOwned, "isNotOwned"},
        {E::IsOwned, "isOwned"},
        {E::NoBuildsOnSelectedBranch, "noBuildsOnSelectedBranch"},
        {E::NoBranches, "noBranches"},
        {E::NoUpdateAvailable, "noUpdateAvailable"},
        {E::IsNotUpdating, "isNotUpdating"},
        {E::IsCloudSyncing, "isCloudSyncing"},
        {E::IsNotCloudSyncing, "isNotCloudSyncing"},
        {E::HasScheduledJob, "hasScheduledJob"},
        {E::HasNoScheduledJob, "hasNoScheduledJob"},
        {E::InstallationBroken, "installationBroken"},
        {E::IsRunning, "isRunning"},
        {E::HasNoPrimaryPlayTask, "hasNoPrimaryPlayTask"},
        {E::IsNotSyncable, "isNotSyncable"},
        {E::PlatformDoesNotExist, "platformDoesNotExist"},
        {E::PlatformDoesNotSupportOperation, "platformDoesNotSupportOperation"},
        {E::IsExecutableLinked, "isExecutableLinked"},
        {E::IsExecutableNotLinked, "isExecutableNotLinked"},
        {E::CloudSyncHasNotFailed, "cloudSyncHasNotFailed"},
        {E::NoScreenshotsFolder, "noScreenshotsFolder"},
        {E::ModsAreNotSupported, "modsAreNotSupported"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library::internals {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const UnavailableOperationReason& value)
{
    // Writes the name and not the number: NoUpdateAvailable gives noUpdateAvailable, not 15. The
    // operator sits in the enum's namespace so that argument-dependent lookup finds it.
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::user_library::internals
