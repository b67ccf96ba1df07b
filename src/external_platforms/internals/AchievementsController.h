#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/GameReleaseKey.h"

#include <QObject>

#include <functional>

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Asks a platform's plug-in for the unlocked achievements of its games and hands what it reports
// to the library as ImportedUnlockedAchievementsAction, with the plug-in that reported them.
// Disconnecting the user's account of a platform asks the library to forget them. On the platforms
// thread; no state of its own.
class AchievementsController : public QObject, public FeatureController {
    Q_OBJECT

public:
    AchievementsController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                           std::function<unsigned long long()> userId, const PluginInformationProvider& provider);
    ~AchievementsController() override;

    using FeatureController::visit;
    void visit(const ExternalAccountDisconnectedAction& action) override;
    void visit(const ImportAchievementsAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void achievementImportError(const fundamentals::GameReleaseKey& key,
                                const external_platforms_fundamentals::PlatformAchievementsImportErrorReason& reason);
    void achievementStartImportError(
        const fundamentals::SupportedPlatform& platform,
        const external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason& reason);

private:
    void onImportError(const fundamentals::GameReleaseKey& key,
                       external_platforms_fundamentals::PlatformAchievementsImportErrorReason reason);
    void onStartImportFailure(const fundamentals::SupportedPlatform& platform,
                              external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason reason,
                              const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                              const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);
    void
    onGameAchievementsImportFailure(const fundamentals::GameReleaseKey& key,
                                    external_platforms_fundamentals::PlatformAchievementsImportErrorReason reason,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);
    void publishAchievements(const fundamentals::GameReleaseKey& key,
                             external_platforms_fundamentals::UnlockedAchievements achievements);

    std::function<unsigned long long()> m_userId;
    const PluginInformationProvider& m_provider;
};

}  // namespace tolvan::external_platforms::internals
