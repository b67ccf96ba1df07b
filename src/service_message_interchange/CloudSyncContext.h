#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::service_message_interchange {

// Why a cloud-save synchronisation runs.
enum class CloudSyncContext : std::int32_t {
    GameStart = 0,
    GameEnd = 1,
    Install = 2,
    Uninstall = 3,
    Repair = 4,
    Periodic = 5,
    Backup = 6,
    Retry = 7,
};

// How a cloud-save synchronisation ended.
enum class CloudSyncResult : std::int32_t {
    Success = 0,
    RequestFailed = 1,
    UndefinedFailure = 2,
    Conflict = 3,
    SkippedActiveProcess = 4,
    SyncDisabled = 5,
    NoInstallationId = 6,
    TimeOut = 7,
    SkippedLoggedOut = 8,
    Aborted = 9,
    NotEnoughDiskSpace = 10,
    QuotaExceeded = 11,
    CommunicationServiceDisconnected = 12,
    SyncAlreadyInProgress = 13,
};

}  // namespace tolvan::service_message_interchange

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::service_message_interchange::CloudSyncContext>
    : ValueNameTable<tolvan::service_message_interchange::CloudSyncContext> {
    using E = tolvan::service_message_interchange::CloudSyncContext;
    static constexpr std::string_view typeName = "CloudSyncContext";
    static constexpr ValueName<E> valueNames[] = {
        {E::GameStart, "GameStart"}, {E::GameEnd, "GameEnd"},   {E::Install, "Install"}, {E::Uninstall, "Uninstall"},
        {E::Repair, "Repair"},       {E::Periodic, "Periodic"}, {E::Backup, "Backup"},   {E::Retry, "Retry"},
    };
};

template <>
struct EnumTraits<tolvan::service_message_interchange::CloudSyncResult>
    : ValueNameTable<tolvan::service_message_interchange::CloudSyncResult> {
    using E = tolvan::service_message_interchange::CloudSyncResult;
    static constexpr std::string_view typeName = "CloudSyncResult";
    static constexpr ValueName<E> valueNames[] = {
        {E::Success, "Success"},
        {E::RequestFailed, "RequestFailed"},
        {E::UndefinedFailure, "UndefinedFailure"},
        {E::Conflict, "Conflict"},
        {E::SkippedActiveProcess, "SkippedActiveProcess"},
        {E::SyncDisabled, "SyncDisabled"},
        {E::NoInstallationId, "NoInstallationId"},
        {E::TimeOut, "TimeOut"},
        {E::SkippedLoggedOut, "SkippedLoggedOut"},
        {E::Aborted, "Aborted"},
        {E::NotEnoughDiskSpace, "NotEnoughDiskSpace"},
        {E::QuotaExceeded, "QuotaExceeded"},
        {E::CommunicationServiceDisconnected, "CommunicationServiceDisconnected"},
        {E::SyncAlreadyInProgress, "SyncAlreadyInProgress"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::service_message_interchange {

inline std::ostream& operator<<(std::ostream& stream, const CloudSyncContext& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

inline std::ostream& operator<<(std::ostream& stream, const CloudSyncResult& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::service_message_interchange
