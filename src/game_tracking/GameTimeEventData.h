#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/GameLaunchContext.h"
#include "game_tracking/GameSession.h"
#include "offline_products/LaunchCategory.h"

#include <chrono>
#include <string>

namespace tolvan::game_tracking {

// What the tracker reports of one ended session of a game: whole minutes played (partial minutes
// dropped; a clock set back may make it negative), when it ended and which play task ran.
class GameTimeEventData {
public:
    fundamentals::GameReleaseKey releaseKey;
    std::chrono::minutes duration{0};
    SessionEnd sessionEnd;
    // When the play began: the session's record of its play so far is named by it.
    SessionStart sessionStart;
    std::string playTaskName;
    std::string playTaskArguments;
    offline_products::LaunchCategory launchCategory = offline_products::LaunchCategory::Undefined;
    std::string executablePath;
    // The context stored when the game was launched.
    GameLaunchContext launchContext;
};

// A session that ended before its first minute, of a play task that should have kept running (a
// game or a launcher), hints at a game that fails to start.
inline bool shouldSendShortGameSessionReport(const GameTimeEventData& data)
{
    return data.duration <= std::chrono::minutes(0) &&
           (data.launchCategory == offline_products::LaunchCategory::Game ||
            data.launchCategory == offline_products::LaunchCategory::Launcher);
}

}  // namespace tolvan::game_tracking
