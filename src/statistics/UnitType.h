#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::statistics {

// The units the statistics page counts in.
enum class UnitType : std::int32_t {
    Achievements = 0,
    GameTimes = 1,
    Games = 2,
};

}  // namespace tolvan::statistics

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::statistics::UnitType> : ValueNameTable<tolvan::statistics::UnitType> {
    using E = tolvan::statistics::UnitType;
    static constexpr std::string_view typeName = "UnitType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Achievements, "Achievements"},
        {E::GameTimes, "GameTimes"},
        {E::Games, "Games"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::statistics {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const UnitType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// "Achievements", "GameTimes" or "Games", compared exactly; std::logic_error "Unrecognized UnitType
// value: " and the text for any other.
UnitType toUnitType(const std::string& text);
// The name; std::logic_error for a value outside the three.
std::string toString(UnitType unit);

}  // namespace tolvan::statistics
