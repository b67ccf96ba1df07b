#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::http {

// Whether the client holds a usable access token.
enum class TokenState : std::int32_t {
    Invalid = 0,
    NotAvailable = 1,
    Valid = 2,
};

}  // namespace tolvan::http

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::http::TokenState> : ValueNameTable<tolvan::http::TokenState> {
    using E = tolvan::http::TokenState;
    static constexpr std::string_view typeName = "TokenState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Invalid, "Invalid"},
        {E::NotAvailable, "NotAvailable"},
        {E::Valid, "Valid"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::http {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const TokenState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::http
