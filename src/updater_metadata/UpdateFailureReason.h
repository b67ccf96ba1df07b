#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/ReturnCode.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::updater_metadata {

// Why a self-update failed.
enum class UpdateFailureReason : std::int32_t {
    Disk = 0,
    Network = 1,
    Other = 2,
    Unknown = 3,
};

}  // namespace tolvan::updater_metadata

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::updater_metadata::UpdateFailureReason>
    : ValueNameTable<tolvan::updater_metadata::UpdateFailureReason> {
    using E = tolvan::updater_metadata::UpdateFailureReason;
    static constexpr std::string_view typeName = "UpdateFailureReason";
    static constexpr ValueName<E> valueNames[] = {
        {E::Disk, "disk"},
        {E::Network, "network"},
        {E::Other, "other"},
        {E::Unknown, "unknown"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::updater_metadata {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const UpdateFailureReason& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The reason for the exit code carried by a process error of the updater: moving files failed is
// "disk", downloading files or metadata "network", anything else "other".
UpdateFailureReason fromProcessReturnCode(fundamentals::ReturnCode code);

}  // namespace tolvan::updater_metadata
