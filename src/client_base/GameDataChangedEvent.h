#pragma once

#include "client_base/GameDataChangedReason.h"
#include "fundamentals/GameReleaseKey.h"

#include <set>

namespace tolvan::client_base {

// Tells the library's game-data observer which games changed and why; travels by value through a
// message queue.
struct GameDataChangedEvent {
    GameDataChangedEvent(std::set<fundamentals::GameReleaseKey> gameReleaseKeys,
                         std::set<GameDataChangedReason> reasons)
        : gameReleaseKeys(std::move(gameReleaseKeys)), reasons(std::move(reasons))
    {
    }

    GameDataChangedEvent(fundamentals::GameReleaseKey gameReleaseKey, GameDataChangedReason reason)
        : gameReleaseKeys{std::move(gameReleaseKey)}, reasons{reason}
    {
    }

    std::set<fundamentals::GameReleaseKey> gameReleaseKeys;
    std::set<GameDataChangedReason> reasons;
};

}  // namespace tolvan::client_base
