#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::authentication {

// The user's online state. The numbers start at 821 and are kept as they are.
enum class OnlineState : std::int32_t {
    Undefined = 821,
    Online = 822,
    Offline = 823,
    AuthorizedOffline = 824,
    Anonymous = 825,
};

// Signed in, whether or not the services can be reached.
constexpr bool isLoggedIn(OnlineState state)
{
    return state == OnlineState::Online || state == OnlineState::AuthorizedOffline;
}

}  // namespace tolvan::authentication

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::authentication::OnlineState> : ValueNameTable<tolvan::authentication::OnlineState> {
    using E = tolvan::authentication::OnlineState;
    static constexpr std::string_view typeName = "OnlineState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Undefined, "Undefined"}, {E::Online, "Online"},
        {E::Offline, "Offline"},     {E::AuthorizedOffline, "AuthorizedOffline"},
        {E::Anonymous, "Anonymous"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::authentication {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const OnlineState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::authentication
