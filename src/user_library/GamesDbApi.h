#pragma once

#include "backend_apis/CachedItemsProviders.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "games_db/GamesDbGame.h"
#include "games_db/GamesDbRelease.h"
#include "games_db_data/GamesDbIds.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
namespace language {
class Language;
}
}  // namespace tolvan::fundamentals
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::user_library {

// The library's client of the games database: searches games by title, fetches games by id and
// releases by key or id. Every call blocks the calling worker thread (never the main thread). It
// keeps no state but the sender, which must outlive it; releases fetched by id go into the
// process-wide games-database release cache, which also answers the lookups by key. Any thread.
class GamesDbApi {
public:
    using GamesById = std::unordered_map<games_db_data::GameId, fundamentals::Optional<games_db::GamesDbGame>>;

    explicit GamesDbApi(http::AuthenticatedRequestSender& sender);

    // The games matching the title, in the service's order; none when aborted before the request
    // or when the service refuses the title (400). Throws the other status errors and TracedError
    // for an answer it cannot read, or for a game in it that does not parse.
    std::vector<games_db::GamesDbGame> fetchGamesDataByQuery(const fundamentals::AbortSignal& abortSignal,
                                                             const fundamentals::PauseSignal& pauseSignal,
                                                             const std::string& title,
                                                             const fundamentals::language::Language& language) const;
    // One entry per distinct id, the first answer of an id listed twice; an entry is empty when
    // that game could not be fetched or read (a Warning). Never throws for one game.
    GamesById fetchGamesDataByIds(const fundamentals::AbortSignal& abortSignal,
                                  const fundamentals::PauseSignal& pauseSignal,
                                  const std::vector<games_db_data::GameId>& ids,
                                  const fundamentals::language::Language& language) const;
    // The release as the release cache gives it under the policy; its errors pass through.
    games_db::GamesDbRelease fetchReleaseData(const fundamentals::GameReleaseKey& key,
                                              const fundamentals::AbortSignal& abortSignal,
                                              const fundamentals::PauseSignal& pauseSignal,
                                              backend_apis::CachedItemsPolicy policy) const;
    // The release of the id, cached under its own key; empty, with a Warning, when it could not be
    // fetched or read.
    fundamentals::Optional<games_db::GamesDbRelease>
    fetchReleaseData(const games_db_data::ReleaseId& releaseId, const fundamentals::language::Language& language,
                     const fundamentals::AbortSignal& abortSignal, const fundamentals::PauseSignal& pauseSignal) const;

private:
    http::AuthenticatedRequestSender& m_sender;
};

}  // namespace tolvan::user_library
