#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <chrono>
#include <cstdint>

namespace tolvan::game_tracking {

using SessionEnd = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
// When a launch's play began, in milliseconds (two launches of a game never share one): with the
// release key it names one play session while it runs and until its finished session is stored.
using SessionStart = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

// One finished play session of a release: whole minutes played and when it ended. A plain value.
class GameSession {
public:
    fundamentals::GameReleaseKey releaseKey;
    std::chrono::minutes duration{0};
    SessionEnd sessionEnd;
};

bool operator==(const GameSession& left, const GameSession& right);

}  // namespace tolvan::game_tracking
