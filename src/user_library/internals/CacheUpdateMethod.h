#pragma once

#include <cstdint>

namespace tolvan::user_library::internals {

// What one invalidation run of the game piece cache scheduled.
enum class CacheUpdateMethod : std::int32_t {
    // Nothing.
    None = 0,
    // Every cached game.
    AllGames = 1,
    // Only the games that changed since the last update.
    ChangedGames = 2,
};

}  // namespace tolvan::user_library::internals
