#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace tolvan::browser {

// The side of the main window a sidebar sits on.
enum class SidebarType : std::int32_t {
    Left = 0,
    Right = 1,
};

}  // namespace tolvan::browser

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::browser::SidebarType> : ValueNameTable<tolvan::browser::SidebarType> {
    using E = tolvan::browser::SidebarType;
    static constexpr std::string_view typeName = "SidebarType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Left, "left"},
        {E::Right, "right"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::browser {

// The value of exactly that text (case-sensitive); std::logic_error "Unrecognized SidebarType value: "
// and the text for any other.
inline SidebarType toSidebarType(const std::string& text)
{
    for (const auto& entry : fundamentals::enum_traits::EnumTraits<SidebarType>::valueNames) {
        if (entry.name == text) {
            return entry.value;
        }
    }
    throw std::logic_error("Unrecognized SidebarType value: " + text);
}

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const SidebarType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::browser
