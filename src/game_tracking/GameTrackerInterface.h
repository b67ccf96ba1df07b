#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <chrono>
#include <map>
#include <vector>

namespace tolvan::game_tracking {

// What the library reads of the tracking of running games. Any thread.
class GameTrackerInterface {
public:
    virtual ~GameTrackerInterface() = default;

    // True while the game runs under the client's tracking.
    virtual bool isTrackingGame(const fundamentals::GameReleaseKey& releaseKey) const = 0;
    // The minutes of the running session of every tracked game.
    virtual std::map<fundamentals::GameReleaseKey, std::chrono::minutes> gameTime() const = 0;
    // The games being played.
    virtual std::vector<fundamentals::GameReleaseKey> trackedGames() const = 0;
    // The games whose cloud saves are being synchronised around play.
    virtual std::vector<fundamentals::GameReleaseKey> syncingGames() const = 0;
};

}  // namespace tolvan::game_tracking
