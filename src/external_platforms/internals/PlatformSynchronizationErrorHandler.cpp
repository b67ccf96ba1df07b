#include "external_platforms/internals/PlatformSynchronizationErrorHandler.h"

#include "error_handling/TracedError.h"
#include "external_platforms/PluginNotFoundError.h"
#include "external_platforms/PluginState.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginDetailsCache.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "service_library/Logger.h"

#include <memory>
#include <mutex>

namespace tolvan::external_platforms::internals {

using namespace external_platforms_fundamentals;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;

PlatformSynchronizationErrorHandler::PlatformSynchronizationErrorHandler(
    Platforms& platforms, PluginDetailsCache& detailsCache, communication::ActionPublisherInterface& publisher)
    : m_platforms(platforms), m_detailsCache(detailsCache), m_publisher(publisher)
{
}

PlatformSynchronizationErrorHandler::~PlatformSynchronizationErrorHandler() = default;

void PlatformSynchronizationErrorHandler::onAchievementsImportError(const GameReleaseKey&,
                                                                    PlatformAchievementsImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onAchievementsStartImportError(const SupportedPlatform&,
                                                                         PlatformAchievementsStartImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onFriendsImportError(const SupportedPlatform&,
                                                               PlatformFriendsImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onGameTimeImportError(const GameReleaseKey&,
                                                                PlatformGameTimeImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onGameTimeStartImportError(const SupportedPlatform&,
                                                                     PlatformStartGameTimeImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onOwnedGamesImportError(const SupportedPlatform& platform,
                                                                  PlatformOwnedGamesImportErrorReason reason)
{
    using Reason = PlatformOwnedGamesImportErrorReason;
    switch (reason) {
    case Reason::NetworkError:
    case Reason::BackendError:
    case Reason::BackendTooManyRequests:
    case Reason::BackendUnknownResponse:
        setOffline(platform);
        return;
    case Reason::AuthenticationRequiredError: {
        Platforms::PlatformReference reference;
        {
            const std::lock_guard lock(m_platforms.mutex());
            reference = m_platforms.findPlatformLocked(platform);
        }
        // The platform is called outside the registry's lock.
        if (const auto running = reference.lock()) {
            running->authentication().markUnauthenticated();
        }
        return;
    }
    case Reason::UnknownError:
    case Reason::Timeout:
    case Reason::Aborted:
        return;
    }
}

void PlatformSynchronizationErrorHandler::onUserInfoImportError(const SupportedPlatform&,
                                                                PlatformUsersImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onGameLibrarySettingsImportError(const GameReleaseKey&,
                                                                           PlatformGameLibrarySettingsImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onGameLibrarySettingsStartImportError(
    const SupportedPlatform&, PlatformStartGameLibrarySettingsImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onSubscriptionGamesStartImportError(
    const SupportedPlatform&, PlatformStartSubscriptionGamesImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::onSubscriptionsImportError(const SupportedPlatform&,
                                                                     PlatformSubscriptionsImportErrorReason)
{
}

void PlatformSynchronizationErrorHandler::setOffline(const SupportedPlatform& platform)
{
    try {
        m_detailsCache.setPluginState(m_platforms.pluginId(platform), PluginState::Offline);
    } catch (const PluginNotFoundError&) {
        service_library::Logger::Error(
            "Running plugin for platform '{}' not found, plugin won't be set to offline state.", platform.str());
    } catch (const std::exception& error) {
        service_library::Logger::Error("Error while handling platform synchronization. Error: {}.",
                                       error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::external_platforms::internals
