#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace tolvan::external_platforms {

// Whether the subscription games of an other platform are synchronised.
enum class SubscriptionVisibility : std::int32_t {
    DontSync = 0,
    ForceDisable = 1,
    ForceEnable = 2,
    Automatic = 3,
};

}  // namespace tolvan::external_platforms

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::external_platforms::SubscriptionVisibility>
    : ValueNameTable<tolvan::external_platforms::SubscriptionVisibility> {
    using E = tolvan::external_platforms::SubscriptionVisibility;
    static constexpr std::string_view typeName = "SubscriptionVisibility";
    static constexpr ValueName<E> valueNames[] = {
        {E::DontSync, "dontSync"},
        {E::ForceDisable, "forceDisable"},
        {E::ForceEnable, "forceEnable"},
        {E::Automatic, "automatic"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::external_platforms {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const SubscriptionVisibility& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The value of exactly that text; std::logic_error "Unrecognized SubscriptionVisibility value: <text>"
// for any other.
inline SubscriptionVisibility toSubscriptionVisibility(const std::string& text)
{
    const auto value = fundamentals::enum_traits::EnumTraits<SubscriptionVisibility>::tryFromValueName(text);
    if (!value) {
        throw std::logic_error("Unrecognized SubscriptionVisibility value: " + text);
    }
    return *value;
}

}  // namespace tolvan::external_platforms
