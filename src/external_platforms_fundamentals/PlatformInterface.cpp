/*
 * Turns feature sets and plug-in support types into text. A feature set is matched against one
 * name table, and the names found are returned as a list or joined with "|". A support type goes
 * through a switch of its own, which throws for a value outside the enumeration.
 */
#include "external_platforms_fundamentals/PlatformInterface.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace tolvan::external_platforms_fundamentals {

namespace {

// The order here is the order of the names in every text built from the table. A feature without
// an entry is left out silently.
constexpr std::pair<Feature, const char*> featureNameTable[] = {
    {Feature::ImportInstalledGames, "ImportInstalledGames"},
    {Feature::ImportOwnedGames, "ImportOwnedGames"},
    {Feature::LaunchGame, "LaunchGame"},
    {Feature::InstallGame, "InstallGame"},
    {Feature::UninstallGame, "UninstallGame"},
    {Feature::ImportAchievements, "ImportAchievements"},
    {Feature::ImportGameTime, "ImportGameTime"},
    {Feature::Chat, "Chat"},
    {Feature::ImportFriends, "ImportFriends"},
    {Feature::ImportUsers, "ImportUsers"},
    {Feature::VerifyGame, "VerifyGame"},
    {Feature::ShutdownPlatformClient, "ShutdownPlatformClient"},
    {Feature::LaunchPlatformClient, "LaunchPlatformClient"},
    {Feature::ImportGameLibrarySettings, "ImportGameLibrarySettings"},
    {Feature::ImportOsCompatibility, "ImportOsCompatibility"},
    {Feature::ImportUserPresence, "ImportUserPresence"},
    {Feature::ImportLocalSize, "ImportLocalSize"},
    {Feature::ImportSubscriptions, "ImportSubscriptions"},
    {Feature::ImportSubscriptionGames, "ImportSubscriptionGames"},
};

}  // namespace

std::vector<std::string> featureNames(Features features)
{
    std::vector<std::string> names;
    for (const auto& [flag, name] : featureNameTable) {
        if ((features & static_cast<Features>(flag)) != 0) {
            names.emplace_back(name);
        }
    }
    // Also reached when the set holds only bits the table does not name, so "None" does not prove
    // that the set is zero.
    if (names.empty()) {
        names.emplace_back("None");
    }
    return names;
}

std::string featuresText(Features features)
{
    // A set of LaunchGame and Chat gives "LaunchGame|Chat"; an empty one gives "None", never an
    // empty text.
    return fmt::format("{}", fmt::join(featureNames(features), "|"));
}

std::string toString(PluginSupportType type)
{
    switch (type) {
    case PluginSupportType::CommunityManuallyAdded:
        return "communityManuallyAdded";
    case PluginSupportType::CommunityRecommended:
        return "communityRecommended";
    case PluginSupportType::CommunitySearchable:
        return "communitySearchable";
    case PluginSupportType::Official:
        return "official";
    }
    // Reached only by a number cast to the enumeration without matching an enumerator; the message
    // carries that number.
    throw std::logic_error(fmt::format("Unrecognised conversion of the strong enumeration type PluginSupportType({}) "
                                       "to its weak type mapping.",
                                       static_cast<std::int32_t>(type)));
}

}  // namespace tolvan::external_platforms_fundamentals
