/*
 * Fetches the release cache from the process-wide registry on each call, so no reference is held
 * here.
 */
#include "games_db/GamesDbReleaseProvider.h"

namespace tolvan::games_db {

GamesDbReleaseProvider& gamesDbReleaseCachedItemProvider()
{
    return backend_apis::CachedItemsProviders::Instance().provider<GamesDbReleaseProvider>(
        backend_apis::CachedItemsProviders::RequestIdentifier::GamesDbReleases);
}

}  // namespace tolvan::games_db
