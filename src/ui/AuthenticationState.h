/*
 * Defines the sign-in states with explicit 32-bit values and gives each a text name, which stream
 * output writes by way of the enum traits.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::ui {

// The sign-in state as the pages show it.
enum class AuthenticationState : std::int32_t {
    Initializing = 0,
    LoginInProgress = 1,
    LoginForm = 2,
    Completed = 3,
    LoginDenied = 4,
};

}  // namespace tolvan::ui

namespace tolvan::fundamentals::enum_traits {

// Stands ahead of the stream operator because a specialization must be declared before the first
// use that would instantiate the template; hence the namespace is closed here and reopened below.
template <>
struct EnumTraits<tolvan::ui::AuthenticationState> : ValueNameTable<tolvan::ui::AuthenticationState> {
    using E = tolvan::ui::AuthenticationState;
    static constexpr std::string_view typeName = "AuthenticationState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Initializing, "initializing"}, {E::LoginInProgress, "loginInProgress"}, {E::LoginForm, "loginForm"},
        {E::Completed, "completed"},       {E::LoginDenied, "loginDenied"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::ui {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const AuthenticationState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::ui
