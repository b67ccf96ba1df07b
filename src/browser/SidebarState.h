#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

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

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const SidebarState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::browser
