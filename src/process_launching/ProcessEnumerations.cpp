#include "process_launching/ProcessEnumerations.h"

#include <ostream>

namespace tolvan::fundamentals::enum_traits {
namespace {

using process_launching::SuccessRanges;

constexpr ValueName<SuccessRanges> rangeNames[] = {
    {SuccessRanges::LessThanZero, "LessThanZero"},
    {SuccessRanges::Zero, "Zero"},
    {SuccessRanges::GreaterThanZero, "GreaterThanZero"},
};

}  // namespace

std::string EnumTraits<SuccessRanges>::toValueName(const SuccessRanges& value)
{
    std::string name;
    for (const auto& range : rangeNames) {
        if ((value & range.value) != SuccessRanges::None) {
            name += name.empty() ? "" : "|";
            name += range.name;
        }
    }
    return name.empty() ? std::string("None") : name;
}

Optional<SuccessRanges> EnumTraits<SuccessRanges>::tryFromValueName(const std::string_view& text)
{
    if (text == "None") {
        return SuccessRanges::None;
    }
    SuccessRanges value = SuccessRanges::None;
    std::string_view rest = text;
    while (true) {
        const auto bar = rest.find('|');
        const auto part = rest.substr(0, bar);
        bool known = false;
        for (const auto& range : rangeNames) {
            if (range.name == part) {
                value = value | range.value;
                known = true;
            }
        }
        if (!known) {
            return nullOpt;
        }
        if (bar == std::string_view::npos) {
            return value;
        }
        rest.remove_prefix(bar + 1);
    }
}

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::process_launching {

std::ostream& operator<<(std::ostream& stream, const ElevationMode& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const ProcessType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const SuccessRanges& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::process_launching
