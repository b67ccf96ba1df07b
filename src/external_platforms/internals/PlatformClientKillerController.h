#pragma once

#include "external_platforms/internals/FeatureController.h"
#include "fundamentals/GameReleaseKey.h"

#include <QObject>

#include <set>

namespace tolvan::external_platforms::internals {

// Closes a platform's own client program once a game launched from this client has been quit, when
// the user's setting "closeExternalClientAfterGameIsQuit" asks for it for that platform. On the
// platforms thread.
class PlatformClientKillerController : public QObject, public FeatureController {
    Q_OBJECT

public:
    PlatformClientKillerController(communication::ActionPublisherInterface& publisher, Platforms& platforms);
    ~PlatformClientKillerController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

public slots:
    // `runningGames` are the games launched from here that still run; the platform's client is
    // closed all the same, as the setting speaks of the quit game alone.
    void onGameClosed(const fundamentals::GameReleaseKey& closedGame,
                      const std::set<fundamentals::GameReleaseKey>& runningGames);
};

}  // namespace tolvan::external_platforms::internals
