#include "fundamentals/OsCompatibility.h"

#include <array>
#include <string_view>

namespace tolvan::fundamentals {

namespace {

struct FamilyName {
    OsCompatibility family;
    std::string_view name;
};

constexpr std::array<FamilyName, 3> familyNames = {{
    {OsCompatibility::Windows, "Windows"},
    {OsCompatibility::MacOs, "MacOs"},
    {OsCompatibility::Linux, "Linux"},
}};

constexpr std::string_view unknownName = "Unknown";

}  // namespace

OsCompatibility toOsCompatibility(const std::string& text)
{
    const auto value = enum_traits::EnumTraits<OsCompatibility>::tryFromValueName(text);
    if (!value.hasValue()) {
        enum_traits::throwUnrecognisedText<OsCompatibility>(text);
    }
    return *value;
}

std::ostream& operator<<(std::ostream& stream, const OsCompatibility& value)
{
    return enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::enum_traits {

std::string EnumTraits<OsCompatibility>::toValueName(const OsCompatibility& value)
{
    std::string name;
    for (const FamilyName& entry : familyNames) {
        if ((value & entry.family) != OsCompatibility::Unknown) {
            if (!name.empty()) {
                name += '|';
            }
            name += entry.name;
        }
    }
    return name.empty() ? std::string(unknownName) : name;
}

Optional<OsCompatibility> EnumTraits<OsCompatibility>::tryFromValueName(const std::string_view& text)
{
    if (text == unknownName) {
        return OsCompatibility::Unknown;
    }
    for (const FamilyName& entry : familyNames) {
        if (entry.name == text) {
            return entry.family;
        }
    }
    return nullOpt;
}

}  // namespace tolvan::fundamentals::enum_traits
