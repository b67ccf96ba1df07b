#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Language.h"

#include <set>
#include <string>
#include <vector>

namespace tolvan::website_data {
class ProductImagesManagerInterface;
}

namespace tolvan::user_library::cache_management {

// Has the game data observer pull every backend piece of these releases again, by one game-data
// changed event; nothing while the queue of game-data changes is not there. Never throws: a failure
// is logged. Any thread.
void updateSelectedCacheFromBackends(const std::set<fundamentals::GameReleaseKey>& releaseKeys);

// The same for every release with cached pieces usable in the language (the user's library changed
// at the service). Nothing when nothing is cached. Never throws: a failure is logged. Any thread that
// may open a database session.
void updateCachedGamesFromBackends(const fundamentals::language::Language& language);

// Deletes the user's cached pieces of these types of one release (and of no user), and with
// "images" the release's cached images, in one main-database session that commits at the end.
// Throws the database's errors. Any thread that may open a database session.
void wipeSelectedCache(const unsigned long long& userId, const fundamentals::GameReleaseKey& releaseKey,
                       const website_data::ProductImagesManagerInterface& imagesManager,
                       const std::vector<std::string>& pieceIds);

}  // namespace tolvan::user_library::cache_management
