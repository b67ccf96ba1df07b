/*
 * Constructs three controllers that hand FeatureController their name, publisher and platform
 * registry, and answers its pure virtual connectPlatformToSignals with empty bodies, so a platform
 * that starts passes through them with no signal connected. The name is what the base puts in its
 * log lines about duplicate postponed actions.
 */
#include "external_platforms/internals/FeatureControllerFacades.h"

#include "external_platforms/internals/Platforms.h"
#include "external_platforms/internals/PluginInformationProvider.h"

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::PlatformInterface;

// The provider is held by reference, so it must outlive the controller; the same goes for the two
// classes below.
ChatController::ChatController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                               const PluginInformationProvider& provider)
    : FeatureController("Chat", publisher, platforms), m_provider(provider)
{
}
ChatController::~ChatController() = default;
void ChatController::connectPlatformToSignals(PlatformInterface& /*platform*/) {}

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

}  // namespace tolvan::external_platforms::internals
