/*
 * Decides which cached releases must be pulled again and pushes their keys as one event into a
 * queue. The signed-in user's stored update date picks the path: when it is absent, unreadable or
 * too old, every cached release goes into the event, otherwise only the cached ones among those
 * the backend reports as changed. Both paths store a new date, but at different points of their
 * run, and this decides what an empty or failed run leaves behind. A third path, for data from
 * outside the Games DB, leaves the date alone.
 */
#include "user_library/internals/GamePieceCacheUpdater.h"

#include "client_base/GameDataChangedEvent.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/ConcurrentQueue.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "user_library/internals/GamePieceCacheUpdateDate.h"
#include "user_library/internals/GamePieceStorage.h"
#include "user_library/internals/UpdatedReleasesFetcher.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <utility>

namespace tolvan::user_library::internals {

using client_base::GameDataChangedReason;
using fundamentals::GameReleaseKey;
using service_library::Logger;

// The queue is held weakly, so the updater does not keep it alive; the methods that push lock it
// first and give up when it is gone. The language narrows the cached keys to rows without a
// language or in this one.
GamePieceCacheUpdater::GamePieceCacheUpdater(http::AuthenticatedRequestSender& sender,
                                             sql_fundamentals::DatabaseSession& session,
                                             std::weak_ptr<EventQueue> queue, fundamentals::language::Language language,
                                             const SystemClock& clock)
    : m_sender(sender), m_session(session), m_queue(std::move(queue)), m_language(std::move(language)), m_clock(clock)
{
}

CacheUpdateMethod GamePieceCacheUpdater::updateCacheFromBackends(const fundamentals::AbortSignal& abort)
{
    const auto allGames = [this] {
        return updateCacheForAllGames() ? CacheUpdateMethod::AllGames : CacheUpdateMethod::None;
    };
    // The entity refuses the user id 0, and this line stands outside the try below, so a sender
    // whose user id is 0 makes the whole call throw.
    GamePieceCacheUpdateDate lastUpdate(m_sender.userId());
    const auto outcome = lastUpdate.retrieve(m_session);
    if (outcome.first == sql_fundamentals::DatabaseOperationResult::MissingEntity) {
        Logger::Info("Game piece cache has never been updated before.");
        return allGames();
    }
    if (!sql_fundamentals::isSuccess(outcome.first)) {
        // A date that cannot be read would fail every run, this one's store included: it goes, and
        // the refresh of all games stores a good one.
        Logger::Warning("The last game piece cache update date cannot be read: {}", outcome.second);
        {
            // The entity's remove is called directly here, so the session is locked first, unless
            // it already is. The inner block ends the guard before allGames stores the new date.
            const auto guard = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
                "Removing unreadable game piece cache update date", m_session);
            lastUpdate.remove(m_session);
        }
        return allGames();
    }
    // The fraction of a second is cut off: 432000.9 s counts as 432000 and still asks for changes,
    // while 432001 s refreshes everything. The limit is five days.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - lastUpdate.updateDate());
    if (elapsed <= maximumTimeSinceLastUpdate) {
        // The try covers the whole of updateCacheForChangedGames, so a failed read of the cached
        // keys or a failed store of the date ends in the same catch as a failed request.
        try {
            return updateCacheForChangedGames(abort, lastUpdate);
        } catch (const std::exception& error) {
            // | the question for changes failed         | the line | then                          |
            // | the sender has aborted all its requests  | Info     | nothing: the last update's    |
            // | (the client stops)                       |          | date stays, and the next run  |
            // |                                          |          | asks for the changes since it |
            // | anything else                            | Error    | every cached game invalidated |
            if (http::logFailureUnlessTheStop(
                    m_sender, error,
                    "Failed to update cache for changed games, falling back to updating cache for all games",
                    "The cached game pieces of changed games are not updated", true)) {
                return CacheUpdateMethod::None;
            }
            return allGames();
        }
    }
    Logger::Info("Time since the last update exceeds maximum ({}s > {}s).", elapsed.count(),
                 maximumTimeSinceLastUpdate.count());
    return allGames();
}

bool GamePieceCacheUpdater::updateCacheForAllGames()
{
    Logger::Info("Starting forced update of all cached game pieces.");
    const auto queue = m_queue.lock();
    if (!queue) {
        return false;
    }
    // Stored before the keys are read, so an empty cache counts as updated too: the method returns
    // false, yet the next run finds a fresh date.
    storeUpdateDate(m_sender.userId());
    auto cached = allCachedGrks(m_session, m_language);
    if (cached.empty()) {
        Logger::Debug("There are no games in generic cache to be invalidated.");
        return false;
    }
    queue->emplace(std::move(cached), std::set<GameDataChangedReason>{GameDataChangedReason::PeriodicInvalidation});
    return true;
}

CacheUpdateMethod GamePieceCacheUpdater::updateCacheForChangedGames(const fundamentals::AbortSignal& abort,
                                                                    const GamePieceCacheUpdateDate& lastUpdate)
{
    Logger::Info("Starting update of cached game pieces for changed games only.");
    const auto queue = m_queue.lock();
    if (!queue) {
        return CacheUpdateMethod::None;
    }
    const auto cached = allCachedGrks(m_session, m_language);
    // Unlike the refresh of all games, an empty cache returns here before the backend is asked and
    // before a date is stored, so the old date stays.
    if (cached.empty()) {
        Logger::Debug("There are no games in generic cache to be invalidated.");
        return CacheUpdateMethod::None;
    }
    UpdatedReleasesFetcher fetcher(m_clock, m_sender, abort);
    // Must come before storeUpdateDate: when the request throws, the old date is still in place
    // and a later run can ask again from there.
    const auto changed = fetcher.fetchAllSince(std::chrono::sys_seconds(lastUpdate.updateDate().time_since_epoch()));
    storeUpdateDate(lastUpdate.userId());
    if (changed.empty()) {
        Logger::Debug("No games have changed since the last cache update.");
        return CacheUpdateMethod::None;
    }
    Logger::Info("{} release(s) changed since the last cache update.", changed.size());
    std::set<GameReleaseKey> left;
    // Both ranges must be sorted by the key's own order, which the std::set of cached keys is.
    // Changed {a, c, d} and cached {b, c, d} leave {c, d}; the matches come out ascending, so the
    // end of the set is the right hint for each insertion.
    std::set_intersection(changed.begin(), changed.end(), cached.begin(), cached.end(),
                          std::inserter(left, left.end()));
    Logger::Info("After removing non-cached releases there are {} release(s) left to update.", left.size());
    if (left.empty()) {
        return CacheUpdateMethod::None;
    }
    queue->emplace(std::move(left), std::set<GameDataChangedReason>{GameDataChangedReason::GamesDbInvalidation});
    return CacheUpdateMethod::ChangedGames;
}

bool GamePieceCacheUpdater::updateCacheOfNonGamesDbPieces()
{
    Logger::Info("Starting update of cached non-Games-DB game pieces.");
    const auto queue = m_queue.lock();
    if (!queue) {
        return false;
    }
    auto cached = allCachedGrks(m_session, m_language);
    if (cached.empty()) {
        Logger::Info("There are no games in generic cache to be invalidated.");
        return false;
    }
    // The size is read before the set is moved into the event on the next line.
    Logger::Info("Updating non-Games-DB data for {} release(s).", cached.size());
    queue->emplace(std::move(cached),
                   std::set<GameDataChangedReason>{GameDataChangedReason::NonGamesDbCacheInvalidation});
    return true;
}

void GamePieceCacheUpdater::storeUpdateDate(unsigned long long userId)
{
    // The date holds whole seconds, and floor rounds down, so the stored date is not later than
    // the clock: 12.9 s is stored as 12.
    const auto now = std::chrono::floor<std::chrono::seconds>(m_clock.now());
    m_session << GamePieceCacheUpdateDate(
        userId, fundamentals::chrono_algorithms::EpochSeconds(std::chrono::seconds(now.time_since_epoch().count())));
}

}  // namespace tolvan::user_library::internals
