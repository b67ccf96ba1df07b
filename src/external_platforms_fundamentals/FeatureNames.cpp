/*
 * Splits a raw bit set into names by asking the enum traits about one bit at a time, and joins
 * them for display.
 */
#include "external_platforms_fundamentals/FeatureNames.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::external_platforms_fundamentals {

std::vector<std::string> featureNames(Features features)
{
    std::vector<std::string> names;
    for (unsigned bit = 0; bit < 32; ++bit) {
        const Features flag = Features{1} << bit;
        if ((features & flag) == 0) {
            continue;
        }
        std::string name = fundamentals::enum_traits::EnumTraits<Feature>::toValueName(static_cast<Feature>(flag));
        // A set bit without a name comes back as "None" and is dropped: 20 is 16 + 4 and yields
        // just "LaunchGame".
        if (name != "None") {
            names.push_back(std::move(name));
        }
    }
    // Also reached when only unnamed bits were set, so the result is never empty.
    if (names.empty()) {
        names.emplace_back("None");
    }
    return names;
}

std::string featuresText(Features features)
{
    return fmt::format("{}", fmt::join(featureNames(features), "|"));
}

std::string toString(PluginSupportType type)
{
    return fundamentals::enum_traits::EnumTraits<PluginSupportType>::toValueName(type);
}

}  // namespace tolvan::external_platforms_fundamentals
