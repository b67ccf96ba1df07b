#include "external_platform_actions/LibraryDataActions.h"

#include "communication/ActionVisitor.h"

#include <utility>

namespace tolvan::external_platforms {

#define TOLVAN_LIBRARY_DATA_ACTION_DISPATCH(Name)                                                                      \
    void Name::execute(communication::ActionVisitor& visitor) const                                                    \
    {                                                                                                                  \
        visitor.visit(*this);                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<communication::Action> Name::clone() const                                                         \
    {                                                                                                                  \
        return std::make_unique<Name>(*this);                                                                          \
    }

ImportedGameLibrarySettingsAction::ImportedGameLibrarySettingsAction(
    fundamentals::GameReleaseKey key, external_platforms_fundamentals::GameLibrarySettings settings)
    : GameAction(std::move(key)), m_settings(std::move(settings))
{
}
TOLVAN_LIBRARY_DATA_ACTION_DISPATCH(ImportedGameLibrarySettingsAction)

ImportedUnlockedAchievementsAction::ImportedUnlockedAchievementsAction(
    fundamentals::GameReleaseKey key, std::vector<client_base::Achievement> achievements,
    fundamentals::Optional<external_platforms_fundamentals::PluginId> pluginId,
    fundamentals::Optional<fundamentals::Version> pluginVersion)
    : GameAction(std::move(key)), m_achievements(std::move(achievements)), m_pluginId(std::move(pluginId)),
      m_pluginVersion(std::move(pluginVersion))
{
}
TOLVAN_LIBRARY_DATA_ACTION_DISPATCH(ImportedUnlockedAchievementsAction)

PlatformUserAction::PlatformUserAction(fundamentals::SupportedPlatform platform, unsigned long long userId)
    : PlatformAction(std::move(platform)), m_userId(userId)
{
}

PruneLibraryReleasesAction::PruneLibraryReleasesAction(fundamentals::SupportedPlatform platform,
                                                       unsigned long long userId)
    : PlatformUserAction(std::move(platform), userId)
{
}
TOLVAN_LIBRARY_DATA_ACTION_DISPATCH(PruneLibraryReleasesAction)

PruneAchievementsAction::PruneAchievementsAction(fundamentals::SupportedPlatform platform, unsigned long long userId)
    : PlatformUserAction(std::move(platform), userId)
{
}
TOLVAN_LIBRARY_DATA_ACTION_DISPATCH(PruneAchievementsAction)

StartPlatformAchievementSyncAction::StartPlatformAchievementSyncAction(fundamentals::SupportedPlatform platform)
    : PlatformAction(std::move(platform))
{
}
TOLVAN_LIBRARY_DATA_ACTION_DISPATCH(StartPlatformAchievementSyncAction)

#undef TOLVAN_LIBRARY_DATA_ACTION_DISPATCH

}  // namespace tolvan::external_platforms
