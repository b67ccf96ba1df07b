#include "games_db/GamesDbRelease.h"

namespace tolvan::games_db {

GamesDbRelease GamesDbRelease::fromJson(const fundamentals::GameReleaseKey& key, const Poco::JSON::Object& /*object*/,
                                        const fundamentals::language::Language& /*language*/,
                                        const fundamentals::AbortSignal& /*abort*/,
                                        const fundamentals::PauseSignal& /*pause*/)
{
    return GamesDbRelease(key);
}

}  // namespace tolvan::games_db
