#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::user_library::internals {

// How far the disk size of a game of an other platform is known.
enum class DiskSizeImportState : std::int32_t {
    Importing = 0,
    NotConnected = 1,
    NotInstalled = 2,
    NotSupported = 3,
    Success = 4,
};

}  // namespace tolvan::user_library::internals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::user_library::internals::DiskSizeImportState>
    : ValueNameTable<tolvan::user_library::internals::DiskSizeImportState> {
    using E = tolvan::user_library::internals::DiskSizeImportState;
    static constexpr std::string_view typeName = "DiskSizeImportState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Importing, "Importing"},       {E::NotConnected, "NotConnected"}, {E::NotInstalled, "NotInstalled"},
        {E::NotSupported, "NotSupported"}, {E::Success, "Success"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library::internals {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const DiskSizeImportState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::user_library::internals
