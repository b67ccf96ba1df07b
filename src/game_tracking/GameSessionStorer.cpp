#include "game_tracking/GameSessionStorer.h"

#include "backend_apis/GameTimeTrackingApi.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/OptimizedSessionInterface.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

namespace tolvan::game_tracking {

namespace {

struct PendingGameSessionRow {
    Poco::Int64 id = 0;
    GameSession session;
};

std::vector<PendingGameSessionRow> pendingSessionsOfUser(sql_fundamentals::DatabaseSession& session,
                                                         std::uint64_t userId)
{
    using namespace Poco::Data::Keywords;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT id, gameReleaseKey, timeInGame, sessionEnd FROM PendingGameSessions WHERE userId = ? "
                 "ORDER BY id;",
        bind(static_cast<Poco::Int64>(userId)), now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<PendingGameSessionRow> result;
    for (auto& row : records) {
        PendingGameSessionRow pending;
        pending.id = row[0].convert<Poco::Int64>();
        pending.session.releaseKey = fundamentals::GameReleaseKey(row[1].convert<std::string>());
        pending.session.duration = std::chrono::minutes(row[2].convert<Poco::Int64>());
        pending.session.sessionEnd = SessionEnd(std::chrono::seconds(std::stoll(row[3].convert<std::string>())));
        result.push_back(std::move(pending));
    }
    return result;
}

// A release of the user's library, or one the client knows otherwise (a product it holds, installed
// or played: the library's own table may not be filled yet when the first upload of a start runs).
bool isKnownReleaseOfUser(sql_fundamentals::DatabaseSession& session, std::uint64_t userId,
                          const fundamentals::GameReleaseKey& key)
{
    using namespace Poco::Data::Keywords;
    const std::string keyText = key.str();
    Poco::Int64 count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT (SELECT COUNT(*) FROM LibraryReleases WHERE userId = ? AND releaseKey = ?) + (SELECT COUNT(*) "
                 "FROM ReleaseKeys WHERE [key] = ?);",
        bind(static_cast<Poco::Int64>(userId)), bind(keyText), bind(keyText), into(count), now;
    return count > 0;
}

}  // namespace

bool operator==(const GameSession& left, const GameSession& right)
{
    return left.releaseKey == right.releaseKey && left.duration == right.duration &&
           left.sessionEnd == right.sessionEnd;
}

GameSessionStorer::GameSessionStorer(std::uint64_t userId, std::chrono::milliseconds retryPause)
    : m_userId(userId), m_retryPause(retryPause)
{
}

bool GameSessionStorer::untilWritten(const std::string& what, const std::function<void()>& write,
                                     const std::function<void()>& afterFailure)
{
    while (true) {
        try {
            write();
            return true;
        } catch (const std::exception& error) {
            if (!sql_fundamentals::isDatabaseUnavailable(error)) {
                throw;
            }
            service_library::Logger::Warning("{} is kept and written again in {} ms: {}", what, m_retryPause.count(),
                                             error_handling::shortErrorMessage(error));
        }
        if (afterFailure) {
            afterFailure();
        }
        std::unique_lock lock(m_mutex);
        if (m_aborted.wait_for(lock, m_retryPause, [this] { return static_cast<bool>(m_abortSignal); })) {
            service_library::Logger::Warning("{} was not written before the work was stopped.", what);
            return false;
        }
    }
}

std::optional<GameSessionStorer::RowStore>
GameSessionStorer::storeRowUntilWritten(sql_fundamentals::OptimizedSessionInterface& database,
                                        const GameSession& session, const std::function<void()>& afterFailure)
{
    RowStore outcome = RowStore::Written;
    const bool written = untilWritten(
        fmt::format("The session of game {} for user id {} ({} minutes, ended at {})", session.releaseKey.str(),
                    m_userId, session.duration.count(), session.sessionEnd.time_since_epoch().count()),
        [&] {
            outcome =
                storeGameSessionLocally(database.session(), session.releaseKey, session.duration, session.sessionEnd);
            database.release();
            database.reacquire();
        },
        afterFailure);
    if (!written) {
        return std::nullopt;
    }
    if (outcome == RowStore::AnotherSessionThere) {
        service_library::Logger::Warning(
            "Another session of game {} for user id {} ended at {}: the session of {} minutes waits in the file of "
            "kept sessions until that one is uploaded.",
            session.releaseKey.str(), m_userId, session.sessionEnd.time_since_epoch().count(),
            session.duration.count());
    }
    return outcome;
}

bool GameSessionStorer::storeGameSession(sql_fundamentals::OptimizedSessionInterface& database,
                                         const fundamentals::GameReleaseKey& key, const std::chrono::minutes& duration,
                                         const SessionEnd& sessionEnd, const std::optional<SessionStart>& sessionStart)
{
    const internals::KeptGameSession kept{m_userId, {key, duration, sessionEnd}, std::nullopt};
    // The running session's record becomes the finished session in one step, which also takes the
    // session's end: a stop after it keeps the session once, as one before it keeps the play so far
    // once, and no refresh after it writes the record again.
    const bool replacedRunning = internals::finishRunningGameSession(m_userId, key, sessionStart, kept.session);
    bool inFile = replacedRunning;
    const auto keep = [&] {
        if (!inFile) {
            // A record the first step could not replace is replaced now, not kept beside the session.
            inFile = internals::finishRunningGameSession(m_userId, key, sessionStart, kept.session) ||
                     internals::keepGameSession(kept);
        }
    };
    std::optional<RowStore> outcome;
    try {
        // On disk before the first pause: a stop of any kind while the store waits keeps it.
        outcome = storeRowUntilWritten(database, kept.session, keep);
    } catch (const std::exception&) {
        keep();
        throw;
    }
    if (outcome && *outcome != RowStore::AnotherSessionThere) {
        // A running record the first step could not replace would count the play again at the next
        // start: it goes now (a file without one is not written).
        if (!replacedRunning && !internals::finishRunningGameSession(m_userId, key, sessionStart, std::nullopt)) {
            service_library::Logger::Warning("The record of the running game {} for user id {} stays in '{}'.",
                                             key.str(), m_userId, internals::keptGameSessionsPath());
        }
        // A forget that fails leaves the line for the next move, which finds the row there.
        if (inFile && !internals::forgetKeptGameSessions({kept})) {
            service_library::Logger::Warning("The stored session of game {} for user id {} stays in '{}' until the "
                                             "next move of the kept sessions.",
                                             key.str(), m_userId, internals::keptGameSessionsPath());
        }
        return true;
    }
    keep();
    if (inFile) {
        service_library::Logger::Warning(
            "The game session of '{}' ({} minutes, ended at {}) is kept in '{}' until the main database can be "
            "written.",
            key.str(), duration.count(), sessionEnd.time_since_epoch().count(), internals::keptGameSessionsPath());
    } else {
        service_library::Logger::Error("The game session of '{}' ({} minutes, ended at {}) of user {} is lost: "
                                       "neither the main database nor the file of kept sessions could be written.",
                                       key.str(), duration.count(), sessionEnd.time_since_epoch().count(), m_userId);
    }
    return false;
}

void GameSessionStorer::dropRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                                               const std::optional<SessionStart>& sessionStart)
{
    (void)internals::finishRunningGameSession(userId, key, sessionStart, std::nullopt);  // logged
}

GameSessionStorer::SessionStoring GameSessionStorer::sessionStoringOf(std::chrono::minutes duration)
{
    if (!preferences::Preferences::Instance().featureGameTimeTracking()) {
        return SessionStoring::PlayTimeNotTracked;
    }
    // A clock set back during play gives a negative duration; it is no play time either.
    return duration > std::chrono::minutes(0) ? SessionStoring::Stored : SessionStoring::NoWholeMinute;
}

std::vector<GameSession> GameSessionStorer::moveKeptGameSessions(sql_fundamentals::OptimizedSessionInterface& database)
{
    const auto kept = internals::keptGameSessionsOf(m_userId);
    if (kept.empty()) {
        return {};
    }
    std::vector<internals::KeptGameSession> doubtful;
    std::vector<internals::KeptGameSession> stored;
    for (const auto& session : kept) {
        if (!isKnownReleaseOfUser(database.session(), m_userId, session.session.releaseKey)) {
            doubtful.push_back(session);
        }
    }
    database.release();
    database.reacquire();
    if (!doubtful.empty()) {
        service_library::Logger::Warning("{} kept game session(s) of user {} name a release that is neither in "
                                         "the user's library nor known to the client and are set aside in '{}'.",
                                         doubtful.size(), m_userId, internals::setAsideGameSessionsPath());
        (void)internals::setAsideKeptGameSessions(doubtful);  // logged; a failure keeps them where they are
    }
    for (const auto& session : kept) {
        if (std::find(doubtful.begin(), doubtful.end(), session) != doubtful.end()) {
            continue;
        }
        const auto outcome = storeRowUntilWritten(database, session.session);
        if (!outcome) {
            break;
        }
        if (*outcome != RowStore::AnotherSessionThere) {
            stored.push_back(session);
        }
    }
    if (!stored.empty()) {
        service_library::Logger::Info("{} kept game session(s) of user {} reached the main database.", stored.size(),
                                      m_userId);
        if (!internals::forgetKeptGameSessions(stored)) {
            service_library::Logger::Warning("The kept game sessions of user {} in the main database stay in '{}' "
                                             "and are not uploaded before the next move forgets them.",
                                             m_userId, internals::keptGameSessionsPath());
        }
    }
    std::vector<GameSession> left;
    for (const auto& session : internals::keptGameSessionsOf(m_userId)) {
        left.push_back(session.session);
    }
    return left;
}

GameSessionStorer::RowStore GameSessionStorer::storeGameSessionLocally(sql_fundamentals::DatabaseSession& session,
                                                                       const fundamentals::GameReleaseKey& key,
                                                                       const std::chrono::minutes& duration,
                                                                       const SessionEnd& sessionEnd)
{
    using namespace Poco::Data::Keywords;
    const auto user = static_cast<Poco::Int64>(m_userId);
    const std::string keyText = key.str();
    const std::string end = std::to_string(sessionEnd.time_since_epoch().count());
    const Poco::Int64 minutes = duration.count();
    try {
        RowStore outcome = RowStore::Written;
        // One unit under the write lock, begun as the file's writer: it waits out another
        // program's lock, and its three rows are kept together or not at all.
        auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
            "Releasing the game session's write lock", session);
        {
            sql_fundamentals::internals::Savepoint savepoint(session, "stored_game_session");
            std::vector<Poco::Int64> present;
            {
                sql_fundamentals::ReadStatement statement(session);
                statement >> "SELECT timeInGame FROM PendingGameSessions WHERE userId = ? AND gameReleaseKey = ? AND "
                             "sessionEnd = ?;",
                    bind(user), bind(keyText), bind(end), into(present), now;
            }
            if (!present.empty()) {
                // The same session, stored by a move that stopped before it forgot the kept line.
                outcome = present.front() == minutes ? RowStore::AlreadyThere : RowStore::AnotherSessionThere;
            } else {
                {
                    sql_fundamentals::WriteStatement statement(session);
                    statement << "INSERT OR IGNORE INTO Users (id) VALUES (?);", bind(user), now;
                }
                {
                    sql_fundamentals::WriteStatement statement(session);
                    statement << "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?);", bind(keyText), now;
                }
                sql_fundamentals::WriteStatement statement(session);
                statement << "INSERT INTO PendingGameSessions (userId, gameReleaseKey, timeInGame, sessionEnd) "
                             "VALUES (?, ?, ?, ?);",
                    bind(user), bind(keyText), bind(minutes), bind(end), now;
            }
            savepoint.release();
        }
        if (lock) {
            lock->release();
        }
        return outcome;
    } catch (const std::exception& error) {
        // The reason stands in the line: "locked" alone would not say that another program holds
        // the database.
        throw error_handling::TracedError(fmt::format("Storing the session of game {} for user id {} failed: {}",
                                                      keyText, m_userId, error_handling::shortErrorMessage(error)),
                                          error);
    }
}

void GameSessionStorer::sendPendingGameSessionsToBackend(sql_fundamentals::OptimizedSessionInterface& database,
                                                         http::AuthenticatedRequestSender& sender)
{
    const std::vector<GameSession> stillKept = moveKeptGameSessions(database);
    std::vector<PendingGameSessionRow> pending = pendingSessionsOfUser(database.session(), m_userId);
    database.release();
    // A row whose kept line could not be forgotten yet waits: uploaded now, the next move would store
    // it again from the line and it would be counted twice.
    std::erase_if(pending, [&stillKept](const PendingGameSessionRow& row) {
        return std::find(stillKept.begin(), stillKept.end(), row.session) != stillKept.end();
    });
    // A generic game's upload sets the whole total: the cached total plus the session. Its backend
    // keeps no total of its own, so the cache is where the next upload, of this pass, of a later
    // one or after a restart, must find what was sent: an accepted upload writes its total there
    // together with the removal of its row. A session whose upload failed leaves both as they were
    // and is sent again on the cache it was first sent on; the cache never goes down (GameTime), so
    // no total sent is lower than one before.
    for (const PendingGameSessionRow& row : pending) {
        if (m_abortSignal) {
            break;
        }
        try {
            const backend_apis::GameTimeTrackingApi api(m_abortSignal, sender);
            const auto& key = row.session.releaseKey;
            const bool generic = key.platform() == fundamentals::known_platform::Generic;
            std::chrono::minutes total(0);
            if (key.platform() == fundamentals::known_platform::Qov) {
                api.increaseTotalPlayTime(key, row.session.duration, row.session.sessionEnd);
            } else {
                // The cached total is read in a hold of its own: none is held while the request waits.
                database.reacquire();
                total = game_time::gameTimeToSet(database.session(), api.userId(), key, row.session.duration);
                database.release();
                api.setTotalPlayTime(key, total, row.session.sessionEnd);
            }
            {
                std::lock_guard lock(m_mutex);
                m_uploaded.push_back(row.session);
            }
            using namespace Poco::Data::Keywords;
            // Kept until written: the session was accepted, and a row left behind would be sent again.
            const bool removed = untilWritten(
                fmt::format("The removal of the uploaded session of game {} for user id {}", key.str(), m_userId), [&] {
                    database.reacquire();
                    // The total and the row go together: a removed row whose total was not cached
                    // would make the next upload go down, a cached total whose row stayed would
                    // count the session twice. Under the write lock from the first read to the
                    // commit, so that no other writer of the process comes between them; the lock's
                    // release commits, and a failed commit reaches the caller.
                    sql_fundamentals::DatabaseSessionLockGuard lock("Releasing the uploaded game session's write lock",
                                                                    database.session());
                    {
                        sql_fundamentals::internals::Savepoint savepoint(database.session(), "uploaded_game_session");
                        if (generic) {
                            (void)GameTime(api.userId(), key,
                                           static_cast<std::uint32_t>(std::max<std::int64_t>(0, total.count())))
                                .store(database.session());
                        }
                        {
                            sql_fundamentals::WriteStatement statement(database.session());
                            statement << "DELETE FROM PendingGameSessions WHERE id = ?;", bind(row.id), now;
                        }
                        savepoint.release();
                    }
                    lock.release();
                    database.release();
                });
            if (!removed) {
                break;
            }
        } catch (const std::exception& error) {
            throw error_handling::TracedError(
                fmt::format("Exception during sending session info for game {} for user id {}",
                            row.session.releaseKey.str(), m_userId),
                error);
        }
    }
    database.reacquire();
}

std::vector<GameSession> GameSessionStorer::uploadedGameSessions() const
{
    std::lock_guard lock(m_mutex);
    return m_uploaded;
}

void GameSessionStorer::abort(const fundamentals::AbortReason& reason)
{
    {
        std::lock_guard lock(m_mutex);
        m_abortSignal.signal(reason);
    }
    m_aborted.notify_all();
}

}  // namespace tolvan::game_tracking
