#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/GamesDbObject.h"
#include "games_db_data/GamesDbIds.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals::gamesdb {

// The games-database game of the release: a release of the generic platform is its own game; else
// the link stored in the library database (a stored link to no game gives nothing); else the
// game of the release as the games database has it now, which is not stored. Empty when the
// games database does not know the release or the abort signal is raised; throws TracedError for a
// release without a game id and the games-database client's errors for a failed request.
fundamentals::Optional<games_db_data::GameId> gameId(const fundamentals::AbortSignal& abort,
                                                     const fundamentals::GameReleaseKey& key,
                                                     sql_fundamentals::DatabaseSession& session,
                                                     http::AuthenticatedRequestSender& sender);

// The release on the generic platform of the release's game (see gameId).
fundamentals::Optional<fundamentals::GameReleaseKey> genericRelease(const fundamentals::AbortSignal& abort,
                                                                    const fundamentals::GameReleaseKey& key,
                                                                    sql_fundamentals::DatabaseSession& session,
                                                                    http::AuthenticatedRequestSender& sender);

// Stores the release's game link in the library database, under the session's write lock (taken
// here unless the caller holds it, and released here so that a failed commit reaches the caller).
void updateReleaseToGameMapping(const fundamentals::GameReleaseKey& key, const games_db_data::GameId& gameId,
                                sql_fundamentals::DatabaseSession& session);

// Games-database objects fetched ahead of their use, one per release; thread-safe.
class GamesDbPrefetcher {
public:
    // Replaces what was stored for the release.
    void storeGameByGrk(const fundamentals::GameReleaseKey& key, std::unique_ptr<games_db::GamesDbObject> object);
    // Hands the release's object over, once; empty when none is stored.
    std::unique_ptr<games_db::GamesDbObject> readAndDeleteGameByGrk(const fundamentals::GameReleaseKey& key);

private:
    std::mutex m_mutex;
    std::unordered_map<fundamentals::GameReleaseKey, std::unique_ptr<games_db::GamesDbObject>> m_objects;
};

}  // namespace tolvan::user_library::internals::gamesdb
