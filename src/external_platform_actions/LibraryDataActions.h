#pragma once

#include "client_base/Achievement.h"
#include "communication/Action.h"
#include "external_platforms_fundamentals/GameLibrarySettings.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"

#include <memory>
#include <vector>

// What other platforms report of a user's library data besides the games (library settings and
// unlocked achievements), and the requests to forget a disconnected platform's releases and
// achievements. Immutable values; any thread may publish them.
namespace tolvan::external_platforms {

// The tags and hidden flag a game has on its own platform.
class ImportedGameLibrarySettingsAction : public communication::GameAction {
public:
    ImportedGameLibrarySettingsAction(fundamentals::GameReleaseKey key,
                                      external_platforms_fundamentals::GameLibrarySettings settings);

    const external_platforms_fundamentals::GameLibrarySettings& gameLibrarySettings() const { return m_settings; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    external_platforms_fundamentals::GameLibrarySettings m_settings;
};

// The achievements of a game a plug-in reported, with the plug-in that reported them when known.
class ImportedUnlockedAchievementsAction : public communication::GameAction {
public:
    ImportedUnlockedAchievementsAction(fundamentals::GameReleaseKey key,
                                       std::vector<client_base::Achievement> achievements,
                                       fundamentals::Optional<external_platforms_fundamentals::PluginId> pluginId,
                                       fundamentals::Optional<fundamentals::Version> pluginVersion);

    const std::vector<client_base::Achievement>& achievements() const { return m_achievements; }
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId() const { return m_pluginId; }
    const fundamentals::Optional<fundamentals::Version>& pluginVersion() const { return m_pluginVersion; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::vector<client_base::Achievement> m_achievements;
    fundamentals::Optional<external_platforms_fundamentals::PluginId> m_pluginId;
    fundamentals::Optional<fundamentals::Version> m_pluginVersion;
};

// An action about one platform and one user of the store.
class PlatformUserAction : public communication::PlatformAction {
public:
    unsigned long long userId() const { return m_userId; }

protected:
    PlatformUserAction(fundamentals::SupportedPlatform platform, unsigned long long userId);
    PlatformUserAction(const PlatformUserAction&) = default;

private:
    unsigned long long m_userId;
};

// Forget the user's library releases of the platform, whose account is no longer linked.
class PruneLibraryReleasesAction : public PlatformUserAction {
public:
    PruneLibraryReleasesAction(fundamentals::SupportedPlatform platform, unsigned long long userId);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

// Forget the user's cached achievements of the platform.
class PruneAchievementsAction : public PlatformUserAction {
public:
    PruneAchievementsAction(fundamentals::SupportedPlatform platform, unsigned long long userId);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
};

// A synchronisation of the platform's achievements was scheduled.
class StartPlatformAchievementSyncAction : public communication::PlatformAction {
public:
    explicit StartPlatformAchievementSyncAction(fundamentals::SupportedPlatform platform);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const StartPlatformAchievementSyncAction& left,
                           const StartPlatformAchievementSyncAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

}  // namespace tolvan::external_platforms
