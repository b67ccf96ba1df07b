#include "external_platforms/internals/PlatformClientKillerController.h"

#include "external_platforms_fundamentals/plugins/Features.h"
#include "preferences/Preferences.h"

namespace tolvan::external_platforms::internals {

using external_platforms_fundamentals::Feature;

PlatformClientKillerController::PlatformClientKillerController(communication::ActionPublisherInterface& publisher,
                                                               Platforms& platforms)
    : FeatureController("Platform client killer", publisher, platforms)
{
}

PlatformClientKillerController::~PlatformClientKillerController() = default;

void PlatformClientKillerController::connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface&)
{
    // The client killer reports nothing.
}

void PlatformClientKillerController::onGameClosed(const fundamentals::GameReleaseKey& closedGame,
                                                  const std::set<fundamentals::GameReleaseKey>&)
{
    if (!preferences::Preferences::Instance().shouldCloseExternalClientAfterGameIsQuit(closedGame.platform())) {
        return;
    }
    const auto platform = platformCheck(closedGame.platform(), "closed platform on game close");
    if (!platform) {
        return;
    }
    if (!doesPlatformSupportFeature(*platform, Feature::ShutdownPlatformClient)) {
        return;
    }
    platform->platformClientKiller().shutdown();
}

}  // namespace tolvan::external_platforms::internals
