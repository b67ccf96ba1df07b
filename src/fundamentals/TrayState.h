#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::fundamentals {

// Whether the client's window is hidden in the tray.
enum class TrayState : std::int32_t {
    MinimizedToTray = 0,
    NotMinimizedToTray = 1,
    Unknown = 2,
};

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<TrayState> : ValueNameTable<TrayState> {
    using E = TrayState;
    static constexpr std::string_view typeName = "TrayState";
    static constexpr ValueName<E> valueNames[] = {
        {E::MinimizedToTray, "minimizedToTray"},
        {E::NotMinimizedToTray, "notMinimizedToTray"},
        {E::Unknown, "unknown"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::fundamentals {

std::ostream& operator<<(std::ostream& stream, const TrayState& state);

}  // namespace tolvan::fundamentals
