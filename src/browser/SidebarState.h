#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace tolvan::browser {

// How a sidebar of the main window is shown.
enum class SidebarState : std::int32_t {
    Visible = 0,
    Hidden = 1,
    Collapsed = 2,
};

}  // namespace tolvan::browser

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::browser::SidebarState> : ValueNameTable<tolvan::browser::SidebarState> {
    using E = tolvan::browser::SidebarState;
    static constexpr std::string_view typeName = "SidebarState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Visible, "visible"},
        {E::Hidden, "hidden"},
        {E::Collapsed, "collapsed"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::browser {

// The value of exactly that text (case-sensitive); std::logic_error "Unrecognized SidebarState value: "
// and the text for any other.
inline SidebarState toSidebarState(const std::string& text)
{
    for (const auto& entry : fundamentals::enum_traits::EnumTraits<SidebarState>::valueNames) {
        if (entry.name == text) {
            return entry.value;
        }
    }
    throw std::logic_error("Unrecognized SidebarState value: " + text);
}

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const SidebarState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::browser
