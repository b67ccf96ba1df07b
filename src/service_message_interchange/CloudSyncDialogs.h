#pragma once

#include "communication/Action.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "service_message_interchange/CloudSyncContext.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace tolvan::service_message_interchange {

// The user's answer to a cloud-save conflict.
enum class CloudSyncConflictResolution : std::int32_t {
    local = 0,
    cloud = 1,
    ignore = 2,
};

// The user's answer to a cloud-save quota dialog.
enum class QuotaExceededResponse : std::int32_t {
    cancelUninstall = 0,
    uninstallAnyway = 1,
    cancelSync = 2,
};

// The modification times of the local and the cloud saves that conflict, as the communication
// service sends them; the client only carries them to the dialog.
class ConflictDetails {
public:
    std::uint32_t localTime = 0;
    std::uint32_t remoteTime = 0;
    friend bool operator==(const ConflictDetails&, const ConflictDetails&) = default;
};

// The storage figures of an exceeded cloud quota, in bytes, in the order the service sends them:
// the quota, the part of it in use, what the synchronisation would upload, and the service's
// fourth count, which the client carries unchanged.
class QuotaExceededDetails {
public:
    std::uint64_t quota = 0;
    std::uint64_t quotaUsed = 0;
    std::uint64_t toUpload = 0;
    std::uint64_t additional = 0;
    friend bool operator==(const QuotaExceededDetails&, const QuotaExceededDetails&) = default;
};

// Asks the pages to show the conflict dialog of the game.
class ShowCloudSyncConflictAction : public communication::GameAction {
public:
    ShowCloudSyncConflictAction(fundamentals::GameReleaseKey key, fundamentals::Optional<ConflictDetails> details);
    const fundamentals::Optional<ConflictDetails>& conflictDetails() const { return m_details; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    fundamentals::Optional<ConflictDetails> m_details;
};

// Asks the pages to show the quota dialog of the game, with when its saves last synchronised.
class ShowCloudSyncQuotaExceededAction : public communication::GameAction {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
    ShowCloudSyncQuotaExceededAction(fundamentals::GameReleaseKey key, CloudSyncContext context,
                                     fundamentals::Optional<TimePoint> lastSuccess,
                                     fundamentals::Optional<QuotaExceededDetails> details);
    CloudSyncContext context() const { return m_context; }
    const fundamentals::Optional<TimePoint>& lastCloudSyncSuccess() const { return m_lastSuccess; }
    const fundamentals::Optional<QuotaExceededDetails>& quotaExceededDetails() const { return m_details; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    CloudSyncContext m_context;
    fundamentals::Optional<TimePoint> m_lastSuccess;
    fundamentals::Optional<QuotaExceededDetails> m_details;
};

}  // namespace tolvan::service_message_interchange

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::service_message_interchange::CloudSyncConflictResolution>
    : ValueNameTable<tolvan::service_message_interchange::CloudSyncConflictResolution> {
    using E = tolvan::service_message_interchange::CloudSyncConflictResolution;
    static constexpr std::string_view typeName = "CloudSyncConflictResolution";
    static constexpr ValueName<E> valueNames[] = {{E::local, "local"}, {E::cloud, "cloud"}, {E::ignore, "ignore"}};
};

template <>
struct EnumTraits<tolvan::service_message_interchange::QuotaExceededResponse>
    : ValueNameTable<tolvan::service_message_interchange::QuotaExceededResponse> {
    using E = tolvan::service_message_interchange::QuotaExceededResponse;
    static constexpr std::string_view typeName = "QuotaExceededResponse";
    static constexpr ValueName<E> valueNames[] = {{E::cancelUninstall, "cancelUninstall"},
                                                  {E::uninstallAnyway, "uninstallAnyway"},
                                                  {E::cancelSync, "cancelSync"}};
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::service_message_interchange {

inline std::ostream& operator<<(std::ostream& stream, const CloudSyncConflictResolution& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

inline std::ostream& operator<<(std::ostream& stream, const QuotaExceededResponse& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::service_message_interchange
