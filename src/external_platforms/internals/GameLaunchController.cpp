#include "external_platforms/internals/GameLaunchController.h"

#include "external_platform_actions/GameSettingsActions.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "service_library/Logger.h"

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::Feature;
using service_library::Logger;

GameLaunchController::GameLaunchController(communication::ActionPublisherInterface& publisher, Platforms& platforms)
    : FeatureController("Game launch", publisher, platforms)
{
}

GameLaunchController::~GameLaunchController() = default;

void GameLaunchController::visit(const ExternalLaunchGameAction& action)
{
    const auto platform = platformCheck(action.platform(), "ExternalLaunchGameAction");
    if (!platform) {
        // "Play" may come while the plug-in is still starting: the launch runs once it has started
        // by itself. A start the user asked for (a login) discards it.
        postponeUntilPlatformStart(action, true);
        return;
    }
    if (!platform->hasFeature(Feature::LaunchGame)) {
        Logger::Info("Platform '{}' does not support feature '{}'.", platform->name(), Feature::LaunchGame);
        return;
    }
    emit gameLaunchStarted(action.key());
    platform->gameLauncher().launch(action.key());
}

void GameLaunchController::connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface&)
{
    // The launcher reports nothing; the outcome arrives as the game's status.
}

}  // namespace tolvan::external_platforms::internals
