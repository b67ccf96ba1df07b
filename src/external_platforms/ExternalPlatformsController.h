#pragma once

#include "external_platforms/ExternalPlatformsControllerInterface.h"
#include "external_platforms/internals/ExternalAccountsSynchronizer.h"
#include "external_platforms/internals/PlatformSynchronizationErrorHandler.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "scheduling/ActionThread.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::plugin_platform {
class PluginManagerInterface;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::external_platforms {

namespace internals {
class AchievementsController;
class AuthenticationController;
class FeatureController;
class GameLaunchController;
class GameLibrarySettingsController;
class GameTimeController;
class ImportationController;
class InstallationController;
class PlatformClientKillerController;
class PluginLifecycleController;
class SubscriptionGamesController;
class SubscriptionsController;
class UserImportationController;
}  // namespace internals

class ExternalPlatformsControllerTestAccess;

// The entry object of the other platforms' plug-ins. The only processor of its action thread: there it
// owns the running platforms, the plug-in states, the lifecycle and the feature controllers, hands
// every action to them in a fixed order and pumps the plug-in manager, the platforms, the import
// events and the controllers at every step. A failure of one controller is logged and keeps no
// action or step from the others. platform() and pluginId() may be asked from any thread.
class ExternalPlatformsController : public QObject,
                                    public scheduling::ActionThreadProcessor,
                                    public ExternalPlatformsControllerInterface {
    Q_OBJECT

public:
    // Builds its members only: no plug-in is touched and no feature controller exists before init().
    ExternalPlatformsController(scheduling::OperationExecutor& executor, scheduling::ActionThread& thread,
                                plugin_platform::PluginManagerInterface& pluginManager,
                                std::function<bool()> isSignedIn, http::AuthenticatedRequestSender& sender,
                                const fundamentals::AbortSignal& abort);
    ~ExternalPlatformsController() override;
    ExternalPlatformsController(const ExternalPlatformsController&) = delete;
    ExternalPlatformsController& operator=(const ExternalPlatformsController&) = delete;

    // To be registered with the action thread before it starts.
    scheduling::ActionThreadProcessor& actionThreadProcessor() { return *this; }

    // On the action thread, once, before its first action.
    void init() override;
    void execute(const communication::Action& action) override;
    void processData() override;

    std::weak_ptr<external_platforms_fundamentals::PlatformInterface>
    platform(const fundamentals::SupportedPlatform& platform);
    std::weak_ptr<external_platforms_fundamentals::PlatformInterface>
    platform(const fundamentals::SupportedPlatform& platform) const override;
    // PluginNotFoundError when no plug-in serves the platform.
    external_platforms_fundamentals::PluginId pluginId(const fundamentals::SupportedPlatform& platform) const override;

    // From the client core's thread, straight to the lifecycle controller.
    void reauthenticateOfflinePlugins();

    // Whether init() has run (any thread).
    bool initializedOnThread() const { return m_initialized.load(); }

private slots:
    void onPluginStarted(tolvan::external_platforms_fundamentals::PluginId pluginId,
                         std::weak_ptr<tolvan::external_platforms_fundamentals::PlatformInterface> platform,
                         bool isSilent);
    void onPluginStopped(tolvan::external_platforms_fundamentals::PluginId pluginId);
    void onPlatformLoginSuccess(tolvan::external_platforms_fundamentals::ExternalUserId userId,
                                tolvan::fundamentals::Optional<std::string> userName, bool isSilent);
    void onPlatformAlreadyLoggedIn(tolvan::fundamentals::SupportedPlatform platform,
                                   tolvan::external_platforms_fundamentals::ExternalUserId userId,
                                   tolvan::fundamentals::Optional<std::string> userName, bool isSilent);
    void onPlatformRemoved(tolvan::external_platforms_fundamentals::PluginId pluginId);
    void onRestartRequest(tolvan::external_platforms_fundamentals::PluginId pluginId);

private:
    friend class ExternalPlatformsControllerTestAccess;

    void connectPluginLifecycleController();
    void createAndConnectPlatformControllers();
    void connectAuthentication(const std::unique_ptr<internals::AuthenticationController>& authentication);
    // The connections that start at one feature controller.
    void connectAchievements(const std::unique_ptr<internals::AchievementsController>& achievements);
    void connectClientKiller(const std::unique_ptr<internals::PlatformClientKillerController>& clientKiller,
                             const std::unique_ptr<internals::ImportationController>& importation);
    void connectGameTime(const std::unique_ptr<internals::GameTimeController>& gameTime);
    void connectImportation(const std::unique_ptr<internals::ImportationController>& importation);
    void connectInstallation(const std::unique_ptr<internals::InstallationController>& installation,
                             const std::unique_ptr<internals::ImportationController>& importation);
    void connectLaunch(const std::unique_ptr<internals::GameLaunchController>& launch,
                       const std::unique_ptr<internals::ImportationController>& importation);
    void connectUsers(const std::unique_ptr<internals::UserImportationController>& users);
    void connectGameLibrarySettings(const std::unique_ptr<internals::GameLibrarySettingsController>& librarySettings);
    void connectSubscriptions(const std::unique_ptr<internals::SubscriptionsController>& subscriptions);
    void connectSubscriptionGames(const std::unique_ptr<internals::SubscriptionGamesController>& subscriptionGames);
    void linkLoggedInAccount(const external_platforms_fundamentals::PluginId& pluginId,
                             const external_platforms_fundamentals::ExternalUserId& userId,
                             fundamentals::Optional<std::string> userName, bool alreadyLoggedIn, bool isSilent);

    scheduling::OperationExecutor& m_executor;
    internals::PluginDetailsCache m_detailsCache;
    internals::ExternalAccountsSynchronizer m_accountsSynchronizer;
    internals::PluginInformationProvider m_informationProvider;
    std::unique_ptr<internals::PluginLifecycleController> m_lifecycleController;
    internals::PlatformSynchronizationErrorHandler m_errorHandler;
    plugin_platform::PluginManagerInterface& m_pluginManager;
    internals::Platforms m_platforms;
    std::vector<std::unique_ptr<internals::FeatureController>> m_controllers;
    http::AuthenticatedRequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    std::atomic<bool> m_initialized{false};
};

}  // namespace tolvan::external_platforms
