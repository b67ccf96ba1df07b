#pragma once

#include "external_platforms_fundamentals/Feature.h"

#include <string>

namespace tolvan::fundamentals {
class SupportedPlatform;
}

namespace tolvan::external_platforms_fundamentals {

class AchievementsImporter;
class Authentication;
class Chat;
class FriendsImporter;
class GameInstaller;
class GameLauncher;
class GameLibrarySettingsImporter;
class GameTimeImporter;
class GameUninstaller;
class LocalGamesImporter;
class LocalSizeImporter;
class OsCompatibilityImporter;
class OwnedGamesImporter;
class PlatformClientKiller;
class PlatformClientLauncher;
class PresenceImporter;
class SubscriptionGamesImporter;
class SubscriptionsImporter;
class UsersImporter;

// A connected other platform: its names, the features it offers and one feature object per kind of
// work. The feature objects are owned by the platform and live as long as it; an accessor of a
// feature the platform does not offer throws, it never hands out an absent object. Not thread-safe:
// one thread drives a platform and its feature objects (see PlatformInterfaceThreadGuard).
class PlatformInterface {
public:
    virtual ~PlatformInterface() = default;

    // True when every bit of `features` is supported; the empty set always is.
    virtual bool hasFeature(Feature features) const { return (supportedFeatures() & features) == features; }
    virtual const std::string& name() const = 0;
    virtual Feature supportedFeatures() const = 0;
    virtual const fundamentals::SupportedPlatform& platform() const = 0;
    virtual const std::string& logChannelName() const = 0;

    virtual AchievementsImporter& achievementsImporter() = 0;
    // Every platform has one; no feature bit stands for it.
    virtual Authentication& authentication() = 0;
    virtual Chat& chat() = 0;
    virtual FriendsImporter& friendsImporter() = 0;
    virtual GameInstaller& gameInstaller() = 0;
    virtual GameLauncher& gameLauncher() = 0;
    virtual GameLibrarySettingsImporter& gameLibrarySettingsImporter() = 0;
    virtual GameTimeImporter& gameTimeImporter() = 0;
    virtual GameUninstaller& gameUninstaller() = 0;
    virtual LocalGamesImporter& localGamesImporter() = 0;
    virtual LocalSizeImporter& localSizeImporter() = 0;
    virtual OsCompatibilityImporter& osCompatibilityImporter() = 0;
    virtual OwnedGamesImporter& ownedGamesImporter() = 0;
    virtual PlatformClientKiller& platformClientKiller() = 0;
    virtual PlatformClientLauncher& platformClientLauncher() = 0;
    virtual PresenceImporter& presenceImporter() = 0;
    virtual SubscriptionGamesImporter& subscriptionGamesImporter() = 0;
    virtual SubscriptionsImporter& subscriptionsImporter() = 0;
    virtual UsersImporter& usersImporter() = 0;

    // One step of the platform's own work, called repeatedly by its owner.
    virtual void processData() = 0;
};

}  // namespace tolvan::external_platforms_fundamentals
