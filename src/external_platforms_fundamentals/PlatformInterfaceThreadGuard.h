#pragma once

#include "external_platforms_fundamentals/PlatformInterface.h"
#include "threads/ThreadGuard.h"

#include <memory>
#include <string>

namespace tolvan::external_platforms_fundamentals {

// Owns a platform and lets only one thread use it: the first guarded call binds the guard to its
// thread, and a guarded call from any other thread afterwards logs a critical line and throws
// UndefinedBehaviorError without reaching the platform. The names, the feature set and the
// local-games importer (whose queries are thread-safe) are unguarded.
class PlatformInterfaceThreadGuard : public PlatformInterface {
public:
    explicit PlatformInterfaceThreadGuard(std::unique_ptr<PlatformInterface> platform);

    const std::string& name() const override;
    Feature supportedFeatures() const override;
    const fundamentals::SupportedPlatform& platform() const override;
    const std::string& logChannelName() const override;

    AchievementsImporter& achievementsImporter() override;
    Authentication& authentication() override;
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
    void processData() override;

private:
    void verify(const char* operation) const;

    std::unique_ptr<PlatformInterface> m_platform;
    threads::ThreadGuard m_guard;
    std::string m_logChannelName;
};

}  // namespace tolvan::external_platforms_fundamentals
