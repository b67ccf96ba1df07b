#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>

namespace tolvan::browser {

// The kinds of top-level window the browser host opens; both login kinds address the
// authentication window.
enum class WindowType : std::int32_t {
    Main = 0,
    Authentication = 7,
    AuthenticationBranded = 8,
};

}  // namespace tolvan::browser

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::browser::WindowType> : ValueNameTable<tolvan::browser::WindowType> {
    using E = tolvan::browser::WindowType;
    static constexpr std::string_view typeName = "WindowType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Main, "main"},
        {E::Authentication, "authentication"},
        {E::AuthenticationBranded, "authenticationBranded"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits
