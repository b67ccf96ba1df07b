/*
 * Defines the kinds of library operation together with the names used when one is written to a
 * stream. The name table sits in a specialization that has to be visible before the output
 * operator uses it.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::user_library {

// The operations the library offers on a game.
enum class ProductOperationType : std::int32_t {
    // The numbers also set the order in which a std::map keyed by this type is walked: Install
    // first, Uninstall last.
    Install = 0,
    Update = 1,
    Import = 2,
    ManualAddRemove = 3,
    LinkUnlinkGame = 4,
    Uninstall = 5,
};

}  // namespace tolvan::user_library

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::user_library::ProductOperationType>
    : ValueNameTable<tolvan::user_library::ProductOperationType> {
    using E = tolvan::user_library::ProductOperationType;
    static constexpr std::string_view typeName = "ProductOperationType";
    // A new enumerator needs its own row here to have a name.
    static constexpr ValueName<E> valueNames[] = {
        {E::Install, "install"},
        {E::Update, "update"},
        {E::Import, "import"},
        {E::ManualAddRemove, "manualAddRemove"},
        {E::LinkUnlinkGame, "linkUnlinkGame"},
        {E::Uninstall, "uninstall"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const ProductOperationType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::user_library
