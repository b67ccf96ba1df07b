/*
 * Finds the game a release belongs to, and keeps objects fetched ahead of time until they are
 * used. gameId tries the cheapest source first and goes to the network last; genericRelease builds
 * on it, and updateReleaseToGameMapping writes the link that later gameId calls find in the
 * database. The prefetcher is independent of these functions and guards its map with its own
 * mutex.
 */
#include "user_library/internals/GamesDb.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db/GamesDbRelease.h"
#include "games_db_data/OriginalGameLink.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "user_library/internals/GamesDbApi.h"

#include <fmt/format.h>

#include <utility>

namespace tolvan::user_library::internals::gamesdb {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using games_db_data::GameId;

Optional<GameId> gameId(const fundamentals::AbortSignal& abort, const GameReleaseKey& key,
                        sql_fundamentals::DatabaseSession& session, http::AuthenticatedRequestSender& sender)
{
    // The product id of a generic key is the game id itself, so neither the database nor the
    // network is needed.
    if (key.platform() == fundamentals::known_platform::Generic) {
        return GameId(key.platformProductId());
    }
    // The link starts with the key alone, and retrieve fills in its target.
    games_db_data::OriginalGameLink link(key, fundamentals::nullOpt);
    if (link.exists(session)) {
        const auto outcome = link.retrieve(session);
        // Any other outcome, such as a row that is gone since the exists call, falls through to
        // the fetch.
        if (outcome.first == sql_fundamentals::DatabaseOperationResult::Retrieved) {
            return link.target();
        }
    }
    // Only the game id is read from the release, so no particular language is asked for.
    const Optional<games_db::GamesDbRelease> release = GamesDbApi(sender).fetchReleaseData(
        key, fundamentals::language::Language::NeutralLanguage, abort, fundamentals::PauseSignal::nonPauseable_);
    if (!release.hasValue()) {
        return fundamentals::nullOpt;
    }
    if (!release->game().backendId().hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Obtained GameRelease for grk {} which doesn't contain game backend id.", key.str()));
    }
    return release->game().backendId();
}

Optional<GameReleaseKey> genericRelease(const fundamentals::AbortSignal& abort, const GameReleaseKey& key,
                                        sql_fundamentals::DatabaseSession& session,
                                        http::AuthenticatedRequestSender& sender)
{
    const Optional<GameId> game = gameId(abort, key, session, sender);
    if (!game.hasValue()) {
        return fundamentals::nullOpt;
    }
    // A release of game 123 gives the generic key with product id 123, and a generic key gives an
    // equal key back.
    return GameReleaseKey(fundamentals::known_platform::Generic, game->str());
}

void updateReleaseToGameMapping(const GameReleaseKey& key, const GameId& gameId,
                                sql_fundamentals::DatabaseSession& session)
{
    auto guard = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("release to game mapping", session);
    session << games_db_data::OriginalGameLink(key, gameId);
    if (guard.hasValue()) {
        guard->release();
    }
}

void GamesDbPrefetcher::storeGameByGrk(const GameReleaseKey& key, std::unique_ptr<games_db::GamesDbObject> object)
{
    {
        const std::lock_guard lock(m_mutex);
        // operator[] adds an empty slot for a new key, so the swap serves both a first store and a
        // replacement.
        std::swap(m_objects[key], object);
    }
    // The replaced object, now in `object`, is destroyed outside the lock.
}

std::unique_ptr<games_db::GamesDbObject> GamesDbPrefetcher::readAndDeleteGameByGrk(const GameReleaseKey& key)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_objects.find(key);
    if (found == m_objects.end()) {
        return nullptr;
    }
    // The object has to be moved out before the erase, which would destroy it along with its
    // entry.
    std::unique_ptr<games_db::GamesDbObject> object = std::move(found->second);
    m_objects.erase(found);
    return object;
}

}  // namespace tolvan::user_library::internals::gamesdb
