#pragma once

#include "fundamentals/EnumTraits.h"

#include <string_view>
#include <typeinfo>

namespace tolvan::fundamentals::internals {

// Throws the traced error "Unrecognized enum type '<run-time type name>' value '<text>'".
[[noreturn]] void throwUnrecognizedEnumValue(const std::type_info& type, std::string_view text);

// Turns text from outside (server answers, push messages, stored texts) into an enumeration by its
// exact value name; any other text is an error.
template <typename E>
struct ToEnum {
    E operator()(const std::string_view& text) const
    {
        Optional<E> value = enum_traits::EnumTraits<E>::tryFromValueName(text);
        if (!value) {
            throwUnrecognizedEnumValue(typeid(E), text);
        }
        return *value;
    }
};

}  // namespace tolvan::fundamentals::internals
