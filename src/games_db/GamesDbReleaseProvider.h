#pragma once

#include "backend_apis/SingleItemCachedItemsProvider.h"
#include "fundamentals/GameReleaseKey.h"
#include "games_db/GamesDbRelease.h"

namespace tolvan::games_db {

using GamesDbReleaseProvider =
    backend_apis::SingleItemCachedItemsProvider<fundamentals::GameReleaseKey, GamesDbRelease>;

// The registered "GamesDbReleases" provider: std::out_of_range before the library registered it.
GamesDbReleaseProvider& gamesDbReleaseCachedItemProvider();

}  // namespace tolvan::games_db
