#pragma once

#include "external_platform_actions/SubscriptionVisibilityManipulator.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <set>
#include <vector>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

// Imports the subscriptions a user holds on a platform, gives every new subscription its default
// visibility (the user's choices are never overwritten) and runs the import again when the user
// changed a choice. One import per platform at a time; a request during it is remembered once and
// started when the library has applied the running one. On the platforms thread.
class SubscriptionsController : public QObject, public FeatureController {
    Q_OBJECT

public:
    SubscriptionsController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                            preferences::Preferences& preferences, unsigned long long userId,
                            const PluginInformationProvider& plugins);
    ~SubscriptionsController() override;

    using FeatureController::visit;
    void visit(const communication::SubscriptionVisibilityChangedAction& action) override;
    void visit(const ImportSubscriptionsAction& action) override;
    void visit(const SubscriptionLibraryOperationsFinishedAction& action) override;
    void visit(const ExternalAccountDisconnectedAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void
    subscriptionsImportError(const fundamentals::SupportedPlatform& platform,
                             const external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason& reason);

private:
    void finishImportThenTriggerIfPending(const fundamentals::SupportedPlatform& platform);
    void
    setUpDefaultSubscriptionVisibility(const fundamentals::SupportedPlatform& platform,
                                       const std::vector<external_platforms_fundamentals::Subscription>& subscriptions);
    void importSucceeded(const fundamentals::SupportedPlatform& platform,
                         const std::vector<external_platforms_fundamentals::Subscription>& subscriptions);
    void importFailed(const fundamentals::SupportedPlatform& platform,
                      external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason reason,
                      const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                      const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage);

    SubscriptionVisibilityManipulator m_visibility;
    std::set<fundamentals::SupportedPlatform> m_importsInProgress;
    std::set<fundamentals::SupportedPlatform> m_pendingImports;
    const PluginInformationProvider& m_plugins;
};

}  // namespace tolvan::external_platforms::internals
