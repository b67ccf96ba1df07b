#pragma once

#include "external_platforms_fundamentals/PlatformInterface.h"

#include <iosfwd>
#include <set>
#include <string>

namespace tolvan::external_platforms_fundamentals {

// The base of concrete platforms: it offers the features a derived platform puts into its set and
// refuses every feature accessor with a TracedError "Feature <name> not supported for platform
// <platform name>." unless the derived platform overrides it. name(), platform(), authentication()
// and processData() are the derived platform's.
class Platform : public PlatformInterface {
public:
    explicit Platform(std::string logChannelName);

    Feature supportedFeatures() const override;
    const std::string& logChannelName() const override;

    AchievementsImporter& achievementsImporter() override;
    Chat& chat() override;
    FriendsImporter& friendsImporter() override;
    GameInstaller& gameInstaller() override;
    GameLauncher& gameLauncher() override;
    GameLibrarySettingsImporter& gameLibrarySettingsImporter() override;
    GameTimeImporter& gameTimeImporter() override;
    GameUninstaller& gameUninstaller() override;
    LocalGamesImporter& localGamesImporter() override;
    LocalSizeImporter& localSizeImporter() override;
    OsCompatibilityImporter& osCompatibilityImporter() override;
    OwnedGamesImporter& ownedGamesImporter() override;
    PlatformClientKiller& platformClientKiller() override;
    PlatformClientLauncher& platformClientLauncher() override;
    PresenceImporter& presenceImporter() override;
    SubscriptionGamesImporter& subscriptionGamesImporter() override;
    SubscriptionsImporter& subscriptionsImporter() override;
    UsersImporter& usersImporter() override;

protected:
    [[noreturn]] void refuse(Feature feature) const;

    std::set<Feature> m_supportedFeatures;

private:
    std::string m_logChannelName;
};

// "<platform> -- Name: <name> -- <feature names>", no line end.
std::ostream& operator<<(std::ostream& stream, const Platform& platform);

}  // namespace tolvan::external_platforms_fundamentals
