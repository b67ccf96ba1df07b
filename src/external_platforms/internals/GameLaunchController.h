#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "fundamentals/GameReleaseKey.h"

#include <QObject>

namespace tolvan::external_platforms::internals {

// Asks a game's own platform to launch it. A launch asked while the platform's plug-in is not
// running waits for the plug-in's silent start, at most one per platform. A launch is announced
// before the plug-in is asked, so that the game's running status is known to come from this client.
// On the platforms thread.
class GameLaunchController : public QObject, public FeatureController {
    Q_OBJECT

public:
    GameLaunchController(communication::ActionPublisherInterface& publisher, Platforms& platforms);
    ~GameLaunchController() override;

    using FeatureController::visit;
    void visit(const ExternalLaunchGameAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void gameLaunchStarted(const fundamentals::GameReleaseKey& key);
};

}  // namespace tolvan::external_platforms::internals
