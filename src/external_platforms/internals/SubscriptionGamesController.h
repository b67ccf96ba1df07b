#pragma once

#include "external_platform_actions/SubscriptionVisibilityManipulator.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <vector>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// After a platform's subscriptions were imported, imports the games of those the user's visibility
// settings show, in one plug-in call, and hands each subscription's games to the library; asks for
// the OS compatibility of every batch. Keeps no state between imports. On the platforms thread.
class SubscriptionGamesController : public QObject, public FeatureController {
    Q_OBJECT

public:
    SubscriptionGamesController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                preferences::Preferences& preferences, unsigned long long userId,
                                const PluginInformationProvider& plugins);
    ~SubscriptionGamesController() override;

    using FeatureController::visit;
    void visit(const SubscriptionsImportedAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void subscriptionGamesStartImportError(
        const fundamentals::SupportedPlatform& platform,
        const external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason& reason);
    void subscriptionGamesImportError(
        const fundamentals::SupportedPlatform& platform, const external_platforms_fundamentals::SubscriptionName& name,
        const external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason& reason);

private:
    void startFailed(const fundamentals::SupportedPlatform& platform,
                     external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason reason,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);
    void gamesImported(const fundamentals::SupportedPlatform& platform,
                       const external_platforms_fundamentals::SubscriptionName& name,
                       const std::vector<external_platforms_fundamentals::SubscriptionGame>& games);
    void gamesFailed(const fundamentals::SupportedPlatform& platform,
                     const external_platforms_fundamentals::SubscriptionName& name,
                     external_platforms_fundamentals::PlatformSubscriptionGamesImportErrorReason reason,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                     const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);

    SubscriptionVisibilityManipulator m_visibility;
    const PluginInformationProvider& m_plugins;
};

}  // namespace tolvan::external_platforms::internals
