/*
 * Defines the replaceable image kinds and ties each to a text name, which the stream operator
 * writes through the shared enum helpers.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::user_library::internals {

// The images of a game that the user can replace.
enum class OverridableImage : std::int32_t {
    Background = 0,
    VerticalCover = 1,
    SquareIcon = 2,
    Logo = 3,
};

}  // namespace tolvan::user_library::internals

namespace tolvan::fundamentals::enum_traits {

// A specialisation has to be declared in a namespace enclosing its template, which is why the
// enum's own namespace is closed above and reopened below.
template <>
struct EnumTraits<tolvan::user_library::internals::OverridableImage>
    : ValueNameTable<tolvan::user_library::internals::OverridableImage> {
    using E = tolvan::user_library::internals::OverridableImage;
    static constexpr std::string_view typeName = "OverridableImage";
    // Each enumerator has its entry here, so a new one needs a line in this table too.
    static constexpr ValueName<E> valueNames[] = {
        {E::Background, "Background"},
        {E::VerticalCover, "VerticalCover"},
        {E::SquareIcon, "SquareIcon"},
        {E::Logo, "Logo"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library::internals {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const OverridableImage& value)
{
    // The operator sits in the enum's namespace so that argument-dependent lookup finds it from
    // other namespaces.
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::user_library::internals
