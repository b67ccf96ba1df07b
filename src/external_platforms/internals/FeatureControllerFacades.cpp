#include "external_platforms/internals/FeatureControllerFacades.h"

#include "communication/Actions.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"

#include <utility>

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::PlatformInterface;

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
