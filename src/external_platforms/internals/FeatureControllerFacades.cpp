#include "external_platforms/internals/FeatureControllerFacades.h"

#include "communication/Actions.h"
#include "external_platform_actions/ImportActions.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "plugin_platform/PluginManagerInterface.h"
#include "service_library/Logger.h"

#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::PlatformInterface;
using service_library::Logger;

PluginLifecycleController::PluginLifecycleController(
    Platforms& platforms, PluginDetailsCache& detailsCache, plugin_platform::PluginManagerInterface& pluginManager,
    communication::ActionPublisherInterface& publisher, std::function<bool()> isUserSignedIn,
    std::function<bool(const fundamentals::SupportedPlatform&)> isPlatformDuringDisconnect)
    : m_platforms(platforms), m_detailsCache(detailsCache), m_pluginManager(pluginManager), m_publisher(publisher),
      m_isUserSignedIn(std::move(isUserSignedIn)), m_isPlatformDuringDisconnect(std::move(isPlatformDuringDisconnect))
{
}

PluginLifecycleController::~PluginLifecycleController() = default;

void PluginLifecycleController::initializePlugins() {}

void PluginLifecycleController::execute(const communication::Action& action)
{
    action.execute(*this);
}

void PluginLifecycleController::visit(const OwnedGamesImportedAction& action)
{
    m_detailsCache.setPluginState(m_platforms.pluginId(action.platform()), PluginState::Connected);
}

void PluginLifecycleController::setPluginOffline(const external_platforms_fundamentals::PluginId& id)
{
    Logger::Info("Plugin - {} will be set as offline.", id);
    m_detailsCache.setPluginState(id, PluginState::Offline);
}

void PluginLifecycleController::reauthenticateOfflinePlugins() {}

void PluginLifecycleController::publishAction(std::unique_ptr<communication::Action> action)
{
    m_publisher.publishAction(std::move(action));
}

void PluginLifecycleController::onPlatformLoginAborted(const fundamentals::SupportedPlatform& /*platform*/) {}
void PluginLifecycleController::onPlatformLoginError(const fundamentals::SupportedPlatform& /*platform*/) {}
void PluginLifecycleController::onPlatformLoginLost(const fundamentals::SupportedPlatform& /*platform*/) {}
void PluginLifecycleController::onPlatformAlreadyLoggedIn(
    const fundamentals::SupportedPlatform& /*platform*/,
    const external_platforms_fundamentals::ExternalUserId& /*userId*/,
    const fundamentals::Optional<std::string>& /*userName*/, bool /*silent*/)
{
}
void PluginLifecycleController::onPlatformLoginSuccess(
    const external_platforms_fundamentals::ExternalUserId& /*userId*/,
    const fundamentals::Optional<std::string>& /*userName*/, bool /*silent*/)
{
}
void PluginLifecycleController::onPlatformLoggedOut(const fundamentals::SupportedPlatform& /*platform*/) {}
void PluginLifecycleController::onPlatformUserDataRetrieved(const fundamentals::SupportedPlatform& /*platform*/,
                                                            fundamentals::Optional<std::string> /*userId*/,
                                                            fundamentals::Optional<std::string> /*userName*/)
{
}
void PluginLifecycleController::onPlatformDownloaded(const external_platforms_fundamentals::PluginInfo& /*info*/) {}
void PluginLifecycleController::onPlatformStopped(const external_platforms_fundamentals::PluginInfo& /*info*/,
                                                  bool /*stoppedOnRequest*/)
{
}
void PluginLifecycleController::onPlatformNotResponding(const external_platforms_fundamentals::PluginInfo& /*info*/) {}
void PluginLifecycleController::onPlatformAdded(const external_platforms_fundamentals::AvailablePlugin& /*plugin*/) {}
void PluginLifecycleController::onPlatformRemoved(const external_platforms_fundamentals::PluginInfo& /*info*/) {}
void PluginLifecycleController::restartPlugin(const external_platforms_fundamentals::PluginId& /*id*/) {}
void PluginLifecycleController::removePlugin(const external_platforms_fundamentals::PluginId& /*id*/) {}

AuthenticationController::AuthenticationController(communication::ActionPublisherInterface& publisher,
                                                   Platforms& platforms, scheduling::OperationExecutor& executor,
                                                   http::AuthenticatedRequestSender& sender,
                                                   const PluginInformationProvider& provider)
    : FeatureController("Authentication", publisher, platforms), m_executor(executor), m_sender(sender),
      m_provider(provider)
{
}
AuthenticationController::~AuthenticationController() = default;
void AuthenticationController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

ChatController::ChatController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                               const PluginInformationProvider& provider)
    : FeatureController("Chat", publisher, platforms), m_provider(provider)
{
}
ChatController::~ChatController() = default;
void ChatController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

ExternalGameCompatibilityController::ExternalGameCompatibilityController(
    communication::ActionPublisherInterface& publisher, Platforms& platforms, const PluginInformationProvider& provider)
    : FeatureController("External game compatibilities", publisher, platforms), m_provider(provider)
{
}
ExternalGameCompatibilityController::~ExternalGameCompatibilityController() = default;
void ExternalGameCompatibilityController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

ImportationController::ImportationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                             http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                                             unsigned long long userId, const PluginInformationProvider& provider)
    : FeatureController("Import", publisher, platforms), m_userId(userId), m_provider(provider),
      m_syncScheduler(platforms, *this, sender, abort)
{
}
ImportationController::~ImportationController() = default;
void ImportationController::visit(const communication::RemoteConfigRetrievedAction& action)
{
    m_syncScheduler.applyConfiguration(action.configuration());
}
void ImportationController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}
void ImportationController::onGameInstallationStarted(const fundamentals::GameReleaseKey& key)
{
    m_installationStarted.insert(key);
}
void ImportationController::onGameLaunchStarted(const fundamentals::GameReleaseKey& key)
{
    m_launchStarted.insert(key);
}

UserImportationController::UserImportationController(communication::ActionPublisherInterface& publisher,
                                                     Platforms& platforms, const PluginInformationProvider& provider)
    : FeatureController("UserImport", publisher, platforms), m_provider(provider)
{
}
UserImportationController::~UserImportationController() = default;
void UserImportationController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

PresenceController::PresenceController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                       const PluginInformationProvider& provider)
    : FeatureController("Presence", publisher, platforms), m_provider(provider)
{
}
PresenceController::~PresenceController() = default;
void PresenceController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

GameLibrarySettingsController::GameLibrarySettingsController(communication::ActionPublisherInterface& publisher,
                                                             Platforms& platforms, unsigned long long userId,
                                                             const PluginInformationProvider& provider)
    : FeatureController("Game library settings", publisher, platforms), m_userId(userId), m_provider(provider)
{
}
GameLibrarySettingsController::~GameLibrarySettingsController() = default;
void GameLibrarySettingsController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

SubscriptionsController::SubscriptionsController(communication::ActionPublisherInterface& publisher,
                                                 Platforms& platforms, preferences::Preferences& preferences,
                                                 unsigned long long userId, const PluginInformationProvider& provider)
    : FeatureController("Subscriptions", publisher, platforms), m_preferences(preferences), m_userId(userId),
      m_provider(provider)
{
}
SubscriptionsController::~SubscriptionsController() = default;
void SubscriptionsController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

SubscriptionGamesController::SubscriptionGamesController(communication::ActionPublisherInterface& publisher,
                                                         Platforms& platforms, preferences::Preferences& preferences,
                                                         unsigned long long userId,
                                                         const PluginInformationProvider& provider)
    : FeatureController("Subscriptions", publisher, platforms), m_preferences(preferences), m_userId(userId),
      m_provider(provider)
{
}
SubscriptionGamesController::~SubscriptionGamesController() = default;
void SubscriptionGamesController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

LocalSizeController::LocalSizeController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                         const PluginInformationProvider& provider)
    : FeatureController("External game local size", publisher, platforms), m_provider(provider)
{
}
LocalSizeController::~LocalSizeController() = default;
void LocalSizeController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

}  // namespace tolvan::external_platforms::internals
