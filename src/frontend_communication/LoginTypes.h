#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::frontend_communication {

// The forms the sign-in page opens with.
enum class LoginTypes : std::uint8_t {
    Login = 0,
    Register = 1,
};

}  // namespace tolvan::frontend_communication

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::frontend_communication::LoginTypes>
    : ValueNameTable<tolvan::frontend_communication::LoginTypes> {
    using E = tolvan::frontend_communication::LoginTypes;
    static constexpr std::string_view typeName = "LoginTypes";
    static constexpr ValueName<E> valueNames[] = {
        {E::Login, "login"},
        {E::Register, "register"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::frontend_communication {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const LoginTypes& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::frontend_communication

namespace tolvan::frontend_communication {

// "login" and "register"; any other text throws std::logic_error "Unrecognized LoginTypes value: "
// followed by the text. The text comes from outside (a command line, a link), so the match is exact.
LoginTypes toLoginTypes(const std::string& text);

}  // namespace tolvan::frontend_communication
