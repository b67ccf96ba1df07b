#include "statistics/UnitType.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tolvan::statistics {

UnitType toUnitType(const std::string& text)
{
    const auto unit = fundamentals::enum_traits::EnumTraits<UnitType>::tryFromValueName(text);
    if (!unit) {
        throw std::logic_error("Unrecognized UnitType value: " + text);
    }
    return *unit;
}

std::string toString(UnitType unit)
{
    switch (unit) {
    case UnitType::Achievements:
        return "Achievements";
    case UnitType::GameTimes:
        return "GameTimes";
    case UnitType::Games:
        return "Games";
    }
    throw std::logic_error(
        fmt::format("Unrecognised conversion of the strong enumeration type UnitType({}) to its weak type mapping.",
                    static_cast<std::int32_t>(unit)));
}

}  // namespace tolvan::statistics
