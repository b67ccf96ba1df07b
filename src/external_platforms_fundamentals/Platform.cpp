/*
 * Gives the base class its behaviour: it sums up the declared features, and every accessor in this
 * class ends in refuse, which throws. The accessors do not consult the declared features, so
 * listing a feature there does not by itself make its accessor return anything.
 */
#include "external_platforms_fundamentals/Platform.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::external_platforms_fundamentals {

Platform::Platform(std::string logChannelName) : m_logChannelName(std::move(logChannelName)) {}

Feature Platform::supportedFeatures() const
{
    // None is zero and so neutral for the bitwise or: an empty list stays None, repeated entries
    // change nothing, and LaunchGame (4) with InstallGame (8) gives 12.
    Feature features = Feature::None;
    for (const Feature feature : m_supportedFeatures) {
        features = features | feature;
    }
    return features;
}

const std::string& Platform::logChannelName() const
{
    // Refers to the member, so it is valid only as long as this platform lives.
    return m_logChannelName;
}

// Must never return normally: the accessors below are declared to return references but have no
// return statement, and rely on this throw.
void Platform::refuse(Feature feature) const
{
    throw error_handling::TracedError(fmt::format("Feature {} not supported for platform {}.", feature, name()));
}

AchievementsImporter& Platform::achievementsImporter()
{
    // Here as in the accessors that follow, the feature serves only to name the refused work in
    // the error message.
    refuse(Feature::ImportAchievements);
}

Chat& Platform::chat()
{
    refuse(Feature::Chat);
}

FriendsImporter& Platform::friendsImporter()
{
    refuse(Feature::ImportFriends);
}

GameInstaller& Platform::gameInstaller()
{
    refuse(Feature::InstallGame);
}

GameLauncher& Platform::gameLauncher()
{
    refuse(Feature::LaunchGame);
}

GameLibrarySettingsImporter& Platform::gameLibrarySettingsImporter()
{
    refuse(Feature::ImportGameLibrarySettings);
}

GameTimeImporter& Platform::gameTimeImporter()
{
    refuse(Feature::ImportGameTime);
}

GameUninstaller& Platform::gameUninstaller()
{
    refuse(Feature::UninstallGame);
}

LocalGamesImporter& Platform::localGamesImporter()
{
    // Local games go by the feature name ImportInstalledGames, so that is what the message shows.
    refuse(Feature::ImportInstalledGames);
}

LocalSizeImporter& Platform::localSizeImporter()
{
    refuse(Feature::ImportLocalSize);
}

OsCompatibilityImporter& Platform::osCompatibilityImporter()
{
    refuse(Feature::ImportOsCompatibility);
}

OwnedGamesImporter& Platform::ownedGamesImporter()
{
    refuse(Feature::ImportOwnedGames);
}

PlatformClientKiller& Platform::platformClientKiller()
{
    // The feature for the killer is called ShutdownPlatformClient.
    refuse(Feature::ShutdownPlatformClient);
}

PlatformClientLauncher& Platform::platformClientLauncher()
{
    refuse(Feature::LaunchPlatformClient);
}

PresenceImporter& Platform::presenceImporter()
{
    refuse(Feature::ImportUserPresence);
}

SubscriptionGamesImporter& Platform::subscriptionGamesImporter()
{
    refuse(Feature::ImportSubscriptionGames);
}

SubscriptionsImporter& Platform::subscriptionsImporter()
{
    refuse(Feature::ImportSubscriptions);
}

UsersImporter& Platform::usersImporter()
{
    refuse(Feature::ImportUsers);
}

std::ostream& operator<<(std::ostream& stream, const Platform& platform)
{
    // The features come last as their joined names, for example "LaunchGame|InstallGame", or
    // "None" for a platform that declares nothing.
    return stream << platform.platform().str() << " -- Name: " << platform.name() << " -- "
                  << platform.supportedFeatures();
}

}  // namespace tolvan::external_platforms_fundamentals
