#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace tolvan::presence {

// The user's presence as the backend and the pages name it; online unless the user chose otherwise.
enum class Presence : std::int32_t {
    Offline = 0,
    Online = 1,
    Invisible = 2,
};

}  // namespace tolvan::presence

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::presence::Presence> : ValueNameTable<tolvan::presence::Presence> {
    using E = tolvan::presence::Presence;
    static constexpr std::string_view typeName = "Presence";
    static constexpr ValueName<E> valueNames[] = {
        {E::Offline, "offline"},
        {E::Online, "online"},
        {E::Invisible, "invisible"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::presence {

std::ostream& operator<<(std::ostream& stream, const Presence& presence);

// "offline", "online" or "invisible", compared exactly; std::logic_error "Unrecognized Presence
// value: <text>" for any other text.
Presence toPresence(std::string_view text);

}  // namespace tolvan::presence
