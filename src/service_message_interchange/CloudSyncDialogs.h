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

// What the communication service tells of a conflict; the client only carries it to the dialog.
class ConflictDetails {
public:
    std::string localSaveTime;
    std::string cloudSaveTime;
    friend bool operator==(const ConflictDetails&, const ConflictDetails&) = default;
};

// What the communication service tells of a full cloud storage; carried to the dialog unchanged.
class QuotaExceededDetails {
public:
    std::uint64_t usedBytes = 0;
    std::uint64_t quotaBytes = 0;
    friend bool operator==(const QuotaExceededDetails&, const QuotaExceededDetails&) = default;
};

// Asks the pages to show the conflict dialog of the game.
class ShowCloudSyncConflictAction : public communication::GameAction {
public:
    ShowCloudSyncConflictAction(fundamentals::GameReleaseKey key, fundamentals::Optional<ConflictDetails> details);
    const fundamentals::Optional<ConflictDetails>& details() const { return m_details; }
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
    const fundamentals::Optional<TimePoint>& lastSuccess() const { return m_lastSuccess; }
    const fundamentals::Optional<QuotaExceededDetails>& details() const { return m_details; }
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
