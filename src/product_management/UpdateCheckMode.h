#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::product_management {

// How hard a product check for updates tries.
enum class UpdateCheckMode : std::int32_t {
    // May skip a product checked recently or waiting for a patch.
    Regular = 0,
    // Takes none of those short-cuts.
    ForceCheck = 1,
    // As ForceCheck, and a found update is carried out whatever the automatic-update setting.
    ForceUpdate = 2,
};

}  // namespace tolvan::product_management

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::product_management::UpdateCheckMode>
    : ValueNameTable<tolvan::product_management::UpdateCheckMode> {
    using E = tolvan::product_management::UpdateCheckMode;
    static constexpr std::string_view typeName = "UpdateCheckMode";
    static constexpr ValueName<E> valueNames[] = {
        {E::Regular, "Regular"},
        {E::ForceCheck, "ForceCheck"},
        {E::ForceUpdate, "ForceUpdate"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::product_management {

// The mode's name.
inline std::ostream& operator<<(std::ostream& stream, const UpdateCheckMode& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::product_management
