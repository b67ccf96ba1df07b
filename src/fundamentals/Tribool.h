#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::fundamentals {

// A truth value that may also be unknown, combined by three-valued logic. Stored as its weak
// value: 0 false, 1 true, -1 unknown. (The enumerators avoid the names True and False, which
// some system headers define as macros.)
enum class Tribool : std::int8_t {
    No = 0,
    Yes = 1,
    Unknown = -1,
};

// Throw std::logic_error for an operand that is no Tribool.
Tribool operator!(const Tribool& value);
Tribool operator&&(const Tribool& left, const Tribool& right);
Tribool operator||(const Tribool& left, const Tribool& right);

// The weak value; throws std::logic_error for a number that is no Tribool.
std::int8_t toWeak(const Tribool& value);
// -1, 0 and 1 give unknown, false and true; any other number throws std::logic_error.
Tribool toTribool(const signed char& weak);
// Empty gives unknown.
Tribool toTribool(const Optional<bool>& value);
// Empty for unknown and for any number that is no Tribool; never throws.
Optional<bool> toOptional(const Tribool& value);

namespace enum_traits {

template <>
struct EnumTraits<Tribool> : ValueNameTable<Tribool> {
    static constexpr std::string_view typeName = "Tribool";
    static constexpr ValueName<Tribool> valueNames[] = {
        {Tribool::No, "False"},
        {Tribool::Yes, "True"},
        {Tribool::Unknown, "Unknown"},
    };
};

}  // namespace enum_traits

std::ostream& operator<<(std::ostream& stream, const Tribool& value);

}  // namespace tolvan::fundamentals
