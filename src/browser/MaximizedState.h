#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::browser {

// Whether a browser window fills the screen.
enum class MaximizedState : std::int32_t {
    Maximized = 0,
    Restored = 1,
};

}  // namespace tolvan::browser

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::browser::MaximizedState> : ValueNameTable<tolvan::browser::MaximizedState> {
    using E = tolvan::browser::MaximizedState;
    static constexpr std::string_view typeName = "MaximizedState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Maximized, "maximized"},
        {E::Restored, "restored"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::browser {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const MaximizedState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::browser
