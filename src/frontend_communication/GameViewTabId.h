#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::frontend_communication {

// The tabs of the game view. The first two are both shown as the activity tab.
enum class GameViewTabId : std::int32_t {
    Activity = 0,
    ActivityFeed = 1,
    Gamehub = 2,
    Captures = 3,
    Extras = 4,
    Store = 5,
    Shortcuts = 6,
};

}  // namespace tolvan::frontend_communication

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::frontend_communication::GameViewTabId>
    : ValueNameTable<tolvan::frontend_communication::GameViewTabId> {
    using E = tolvan::frontend_communication::GameViewTabId;
    static constexpr std::string_view typeName = "GameViewTabId";
    static constexpr ValueName<E> valueNames[] = {
        {E::Activity, "activity"},   {E::ActivityFeed, "activity"}, {E::Gamehub, "gamehub"},
        {E::Captures, "captures"},   {E::Extras, "extras"},         {E::Store, "store"},
        {E::Shortcuts, "shortcuts"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::frontend_communication {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const GameViewTabId& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The tab's value name, "activity" for both activity tabs; a value above Shortcuts throws
// std::logic_error.
inline std::string toString(GameViewTabId value)
{
    return fundamentals::enum_traits::EnumTraits<GameViewTabId>::toValueName(value);
}

// The tab a page names: "activity" (ActivityFeed), "gamehub", "captures", "extras", "store" or
// "shortcuts", compared exactly; any other text throws std::logic_error "Unrecognized TabId value: "
// and the text.
GameViewTabId fromString(const std::string& text);

}  // namespace tolvan::frontend_communication
