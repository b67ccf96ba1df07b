/*
 * Translates features to and from text through one table. Reading looks for the single entry whose
 * parsed text equals the input and throws when there is none; writing walks the same table and
 * joins the written names of the bits that are set. The order of the table is therefore the order
 * of the names in the output.
 */
#include "external_platforms_fundamentals/Feature.h"

#include <array>
#include <string_view>

namespace tolvan::external_platforms_fundamentals {
namespace {

// The two spellings are separate because they can differ: "ImportOsCompatibility" is written for
// bit 15, yet toFeature refuses that text and accepts only the parsed form.
struct FeatureName {
    Feature feature;
    std::string_view written;
    std::string_view parsed;
};

// Keep the entries in ascending bit order, which the writer promises. The size must match too:
// with a larger number the spare entries would be zero-filled, and toFeature("") would return None
// instead of throwing.
constexpr std::array<FeatureName, 19> featureNames = {{
    {Feature::ImportInstalledGames, "ImportInstalledGames", "ImportInstalledGames"},
    {Feature::ImportOwnedGames, "ImportOwnedGames", "ImportOwnedGames"},
    {Feature::LaunchGame, "LaunchGame", "LaunchGame"},
    {Feature::InstallGame, "InstallGame", "InstallGame"},
    {Feature::UninstallGame, "UninstallGame", "UninstallGame"},
    {Feature::ImportAchievements, "ImportAchievements", "ImportAchievements"},
    {Feature::ImportGameTime, "ImportGameTime", "ImportGameTime"},
    {Feature::Chat, "Chat", "Chat"},
    {Feature::ImportFriends, "ImportFriends", "ImportFriends"},
    {Feature::ImportUsers, "ImportUsers", "ImportUsers"},
    {Feature::VerifyGame, "VerifyGame", "VerifyGame"},
    {Feature::ShutdownPlatformClient, "ShutdownPlatformClient", "ShutdownPlatformClient"},
    {Feature::LaunchPlatformClient, "LaunchPlatformClient", "LaunchPlatformClient"},
    {Feature::ImportGameLibrarySettings, "ImportGameLibrarySettings", "ImportGameLibrarySettings"},
    // Plug-ins have always sent this one with a capital S; the written form keeps the enumerator's.
    {Feature::ImportOsCompatibility, "ImportOsCompatibility", "ImportOSCompatibility"},
    {Feature::ImportUserPresence, "ImportUserPresence", "ImportUserPresence"},
    {Feature::ImportLocalSize, "ImportLocalSize", "ImportLocalSize"},
    {Feature::ImportSubscriptions, "ImportSubscriptions", "ImportSubscriptions"},
    {Feature::ImportSubscriptionGames, "ImportSubscriptionGames", "ImportSubscriptionGames"},
}};

}  // namespace

Feature toFeature(const std::string& name)
{
    for (const FeatureName& entry : featureNames) {
        if (entry.parsed == name) {
            return entry.feature;
        }
    }
    // No return follows, so this helper has to throw.
    fundamentals::enum_traits::throwUnrecognisedText<Feature>(name);
}

std::ostream& operator<<(std::ostream& stream, const Feature& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {

std::string
EnumTraits<external_platforms_fundamentals::Feature>::toValueName(const external_platforms_fundamentals::Feature& value)
{
    using external_platforms_fundamentals::Feature;
    // For the value 5, bits 0 and 2 match and the result is "ImportInstalledGames|LaunchGame".
    std::string name;
    for (const auto& entry : external_platforms_fundamentals::featureNames) {
        if ((value & entry.feature) != Feature::None) {
            if (!name.empty()) {
                name += '|';
            }
            name += entry.written;
        }
    }
    // Empty for zero, but also when only unnamed bits are set, such as 16.
    return name.empty() ? std::string("None") : name;
}

}  // namespace tolvan::fundamentals::enum_traits
