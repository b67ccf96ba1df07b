#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::external_platforms {

// Whether the user has connected an other platform.
enum class PlatformConnectionState : std::int32_t {
    Connected = 0,
    Disconnected = 1,
    Unknown = 2,
};

}  // namespace tolvan::external_platforms

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::external_platforms::PlatformConnectionState>
    : ValueNameTable<tolvan::external_platforms::PlatformConnectionState> {
    using E = tolvan::external_platforms::PlatformConnectionState;
    static constexpr std::string_view typeName = "PlatformConnectionState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Connected, "Connected"},
        {E::Disconnected, "Disconnected"},
        {E::Unknown, "Unknown"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::external_platforms {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const PlatformConnectionState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::external_platforms
