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
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/TableName.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::game_tracking {

namespace {

struct PendingGameSessionRow {
    Poco::Int64 id = 0;
    GameSession session;
};

// Whether the table has the column of the play's identity: a main database of a client before it
// lacks it until the start-up check adds it, and keeps lacking it when that failed.
bool rowsHoldPlayIds(sql_fundamentals::DatabaseSession& session)
{
    return sql_fundamentals::columnExists(session, sql_fundamentals::TableName("PendingGameSessions"), "playId");
}

// The pending rows of the statement's columns id, gameReleaseKey, timeInGame, sessionEnd and, when
// `withPlayId`, playId (none in a row of a client before the identity).
std::vector<PendingGameSessionRow> pendingRowsOf(sql_fundamentals::ReadStatement& statement, bool withPlayId)
{
    Poco::Data::RecordSet records = statement.records();
    std::vector<PendingGameSessionRow> result;
    for (auto& row : records) {
        PendingGameSessionRow pending;
        pending.id = row[0].convert<Poco::Int64>();
        pending.session.releaseKey = fundamentals::GameReleaseKey(row[1].convert<std::string>());
        pending.session.duration = std::chrono::minutes(row[2].convert<Poco::Int64>());
        pending.session.sessionEnd = SessionEnd(std::chrono::seconds(std::stoll(row[3].convert<std::string>())));
        if (withPlayId && !row[4].isEmpty()) {
            pending.session.playId = row[4].convert<std::string>();
        }
        result.push_back(std::move(pending));
    }
    return result;
}

std::vector<PendingGameSessionRow> pendingSessionsOfUser(sql_fundamentals::DatabaseSession& session,
                                                         std::uint64_t userId)
{
    using namespace Poco::Data::Keywords;
    const bool withPlayId = rowsHoldPlayIds(session);
    sql_fundamentals::ReadStatement statement(session);
    statement >> (withPlayId ? "SELECT id, gameReleaseKey, timeInGame, sessionEnd, playId FROM PendingGameSessions "
                               "WHERE userId = ? ORDER BY id;"
                             : "SELECT id, gameReleaseKey, timeInGame, sessionEnd FROM PendingGameSessions WHERE "
                               "userId = ? ORDER BY id;"),
        bind(static_cast<Poco::Int64>(userId)), sql_fundamentals::now;
    return pendingRowsOf(statement, withPlayId);
}

// The releases of the user's library and those the client knows otherwise (a product it holds,
// installed or played), read once per move: one read whatever the number of kept sessions.
std::unordered_set<std::string> knownReleasesOfUser(sql_fundamentals::DatabaseSession& session, std::uint64_t userId)
{
    using namespace Poco::Data::Keywords;
    std::vector<std::string> keys;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT releaseKey FROM LibraryReleases WHERE userId = ? UNION SELECT [key] FROM ReleaseKeys;",
        bind(static_cast<Poco::Int64>(userId)), into(keys), sql_fundamentals::now;
    return {keys.begin(), keys.end()};
}

// The libraries of users as this start's fetches found them (the library's own table may not be
// filled yet, nor the table of known releases on a main database new at this start): before the
// first, a kept session of an unknown release waits in the file; after it, it is set aside.
struct KnownLibraries {
    std::mutex mutex;
    std::map<std::uint64_t, std::unordered_set<std::string>> releases;
    // The users with kept sessions that wait for their library.
    std::set<std::uint64_t> waiting;
};
KnownLibraries& knownLibraries()
{
    static KnownLibraries known;
    return known;
}

// "'a', 'b', 'c' and 2 more".
std::string firstFewKeys(const std::vector<std::string>& keys)
{
    constexpr std::size_t named = 3;
    std::string text;
    for (std::size_t index = 0; index < keys.size() && index < named; ++index) {
        text += (index == 0 ? "'" : ", '") + keys[index] + "'";
    }
    if (keys.size() > named) {
        text += fmt::format(" and {} more", keys.size() - named);
    }
    return text;
}

std::vector<std::string> distinctKeys(const std::vector<internals::KeptGameSession>& sessions)
{
    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    for (const auto& kept : sessions) {
        if (seen.insert(kept.session.releaseKey.str()).second) {
            keys.push_back(kept.session.releaseKey.str());
        }
    }
    return keys;
}

}  // namespace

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
            outcome = storeGameSessionLocally(database.session(), session);
            database.release();
            database.reacquire();
        },
        afterFailure);
    if (!written) {
        return std::nullopt;
    }
    return outcome;
}

GameSessionStorer::FinishedStore
GameSessionStorer::storeGameSession(sql_fundamentals::OptimizedSessionInterface& database,
                                    const fundamentals::GameReleaseKey& key, const std::chrono::minutes& duration,
                                    const SessionEnd& sessionEnd, const std::optional<SessionStart>& sessionStart)
{
    // The play's identity, made at its start: the same as its running line's.
    const std::string playId = sessionStart ? internals::playIdOf(m_userId, key, *sessionStart) : newPlayId();
    const internals::KeptGameSession kept{m_userId, {key, duration, sessionEnd, playId}, std::nullopt};
    // The running session's record becomes the finished session in one step, which also takes the
    // session's end: a stop after it keeps the session once, as one before it keeps the play so far
    // once, and no refresh after it writes the record again.
    auto finish = internals::finishRunningGameSession(m_userId, key, sessionStart, kept.session);
    // The stop does not wait for a rewrite of the whole file: the record's play so far counts then.
    if (finish == internals::RunningFinish::Pending &&
        internals::settleKeptGameSessions([this] { return static_cast<bool>(m_abortSignal); })) {
        // Written on a second try (a passing failure).
        finish = internals::RunningFinish::Replaced;
    }
    if (finish == internals::RunningFinish::Pending) {
        // The record still stands and counts the play so far: a row written now would be counted a
        // second time by the next start's keeping of the record. The session waits until a later
        // write of the file replaces the record by it (the next move tries first); a stop before keeps
        // the record's minutes.
        service_library::Logger::Warning("The game session of '{}' ({} minutes, ended at {}) of user {} waits until "
                                         "'{}' can be written.",
                                         key.str(), duration.count(), sessionEnd.time_since_epoch().count(), m_userId,
                                         internals::keptGameSessionsPath());
        return FinishedStore::NotStored;
    }
    bool inFile = finish == internals::RunningFinish::Replaced;
    if (inFile && m_abortSignal) {
        // The stop leaves one record of the play: the file's (its ended line, which the next start's
        // move makes the row of), not a row beside it. The forget of the line after a row would
        // rewrite the whole file, which the stop's bound does not wait for; and a client before the
        // identity, which sets the ended line aside and counts the running line's copy, would count
        // a row beside it a second time.
        service_library::Logger::Info("The client stops: the session of game {} for user id {} ({} minutes, ended "
                                      "at {}) stays in '{}' and the next start stores it.",
                                      key.str(), m_userId, duration.count(), sessionEnd.time_since_epoch().count(),
                                      internals::keptGameSessionsPath());
        return FinishedStore::NotStored;
    }
    const auto keep = [&] {
        if (!inFile) {
            inFile = internals::keepGameSession(kept);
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
    if (outcome == RowStore::AnotherPlayThere) {
        keep();
        if (inFile) {
            service_library::Logger::Warning(
                "Another play of game {} for user id {} ended at {}: the session of {} minutes{} waits in '{}' "
                "until that play's row is uploaded.",
                key.str(), m_userId, sessionEnd.time_since_epoch().count(), duration.count(),
                playId.empty() ? std::string() : ", play " + playId, internals::keptGameSessionsPath());
            return FinishedStore::BesideAnotherPlaysRow;
        }
        // Not in the file: the keep below tries once more, else the session is lost (logged).
    } else if (outcome) {
        // A forget that fails leaves the line for the next move, which finds the row of its identity
        // there. A stop that came during the store leaves it so too: the forget rewrites the whole
        // file, which would make the stop wait in proportion to the file's size.
        if (inFile && m_abortSignal) {
            service_library::Logger::Info("The client stops: the stored session of game {} for user id {} stays in "
                                          "'{}' until the next move of the kept sessions.",
                                          key.str(), m_userId, internals::keptGameSessionsPath());
        } else if (inFile && !internals::forgetKeptGameSessions({kept})) {
            service_library::Logger::Warning("The stored session of game {} for user id {} stays in '{}' until the "
                                             "next move of the kept sessions.",
                                             key.str(), m_userId, internals::keptGameSessionsPath());
        }
        return FinishedStore::Stored;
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
    return FinishedStore::NotStored;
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

void GameSessionStorer::libraryOfUserKnown(std::uint64_t userId,
                                           const std::vector<fundamentals::GameReleaseKey>& releases)
{
    auto& known = knownLibraries();
    const std::lock_guard lock(known.mutex);
    auto& keys = known.releases[userId];
    for (const auto& key : releases) {
        keys.insert(key.str());
    }
}

bool GameSessionStorer::hasSessionsWaitingForLibrary(std::uint64_t userId)
{
    auto& known = knownLibraries();
    const std::lock_guard lock(known.mutex);
    return known.waiting.contains(userId);
}

std::string GameSessionStorer::playIdOf(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                                        SessionStart start)
{
    return internals::playIdOf(userId, key, start);
}

void GameSessionStorer::forgetKnownLibrariesForTesting()
{
    auto& known = knownLibraries();
    const std::lock_guard lock(known.mutex);
    known.releases.clear();
    known.waiting.clear();
}

bool GameSessionStorer::moveKeptGameSessions(sql_fundamentals::OptimizedSessionInterface& database)
{
    m_besideAnotherPlaysRow = 0;
    if (m_abortSignal) {
        // Stopped: the file is not even read (it may be large), and nothing is uploaded after.
        return false;
    }
    // What an earlier write could not do is done first (a finished session in place of its running
    // record), and lines that do not read are set aside as soon as they are found.
    const auto stopped = [this] { return static_cast<bool>(m_abortSignal); };
    const auto read = internals::settleAndReadKeptGameSessionsOf(m_userId, stopped);  // a failed rewrite logged
    if (!read || m_abortSignal) {
        // Not read, or aborted: nothing is moved, and any row may be one whose session stands in the
        // file.
        return false;
    }
    const auto& kept = *read;
    if (kept.empty()) {
        return true;
    }
    const auto knownInDatabase = knownReleasesOfUser(database.session(), m_userId);
    database.release();
    database.reacquire();
    std::optional<std::unordered_set<std::string>> library;
    {
        auto& known = knownLibraries();
        const std::lock_guard lock(known.mutex);
        if (const auto found = known.releases.find(m_userId); found != known.releases.end()) {
            library = found->second;
        }
    }
    std::vector<internals::KeptGameSession> movable;
    std::vector<internals::KeptGameSession> doubtful;
    std::vector<internals::KeptGameSession> waiting;
    for (const auto& session : kept) {
        const std::string key = session.session.releaseKey.str();
        if (knownInDatabase.contains(key) || (library && library->contains(key))) {
            movable.push_back(session);
        } else {
            // Set aside only once this start knows the user's library: before, a main database new
            // at this start knows no release yet.
            (library ? doubtful : waiting).push_back(session);
        }
    }
    {
        auto& known = knownLibraries();
        const std::lock_guard lock(known.mutex);
        if (waiting.empty()) {
            known.waiting.erase(m_userId);
        } else {
            known.waiting.insert(m_userId);
        }
    }
    if (!waiting.empty()) {
        service_library::Logger::Info("{} kept game session(s) of user {} name a release the client does not know "
                                      "yet ({}) and wait in '{}' until the user's library is known.",
                                      waiting.size(), m_userId, firstFewKeys(distinctKeys(waiting)),
                                      internals::keptGameSessionsPath());
    }
    if (!doubtful.empty()) {
        service_library::Logger::Warning(
            "{} kept game session(s) of user {} name a release that is neither in the user's library nor known to "
            "the client ({}) and are set aside in '{}'.",
            doubtful.size(), m_userId, firstFewKeys(distinctKeys(doubtful)), internals::setAsideGameSessionsPath());
        std::unordered_set<std::string> releases;
        for (const auto& session : doubtful) {
            releases.insert(session.session.releaseKey.str());
        }
        // Logged; a failure keeps them where they are.
        (void)internals::setAsideKeptGameSessionsOf(m_userId, releases, stopped);
    }
    std::vector<internals::KeptGameSession> stored;
    for (const auto& session : movable) {
        if (m_abortSignal) {
            break;
        }
        const auto outcome = storeRowUntilWritten(database, session.session);
        if (!outcome) {
            break;
        }
        if (*outcome == RowStore::AnotherPlayThere) {
            // Neither dropped nor taken for that row: it waits until an upload has removed it.
            ++m_besideAnotherPlaysRow;
            service_library::Logger::Info("The kept session of game {} for user id {} ({} minutes, ended at {}{}) "
                                          "waits in '{}' until the row of another play of the same end is uploaded.",
                                          session.session.releaseKey.str(), m_userId, session.session.duration.count(),
                                          session.session.sessionEnd.time_since_epoch().count(),
                                          session.session.playId.empty() ? std::string()
                                                                         : ", play " + session.session.playId,
                                          internals::keptGameSessionsPath());
            continue;
        }
        if (*outcome == RowStore::AlreadyThere) {
            service_library::Logger::Info("The kept session of game {} for user id {} ({} minutes, ended at {}{}) is "
                                          "in the main database already and taken for the row there.",
                                          session.session.releaseKey.str(), m_userId, session.session.duration.count(),
                                          session.session.sessionEnd.time_since_epoch().count(),
                                          session.session.playId.empty() ? std::string()
                                                                         : ", play " + session.session.playId);
        }
        stored.push_back(session);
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
    return true;
}

std::optional<std::vector<GameSession>> GameSessionStorer::sessionsLeftInTheFile() const
{
    const auto after = internals::readKeptGameSessionsOf(m_userId);
    if (!after) {
        return std::nullopt;
    }
    std::vector<GameSession> left;
    for (const auto& session : *after) {
        left.push_back(session.session);
    }
    return left;
}

// What a store makes of the finished session `played`, by what the table holds (read under the
// write lock, in the store's unit; the table keeps one row per user, game and end):
// | the table holds                                              | outcome                        |
// |--------------------------------------------------------------|--------------------------------|
// | a row of the session's identity (at any end)                 | AlreadyThere: its own, stored  |
// |                                                              | by a store or move that stopped|
// |                                                              | before its line was forgotten  |
// | no row at its end (user, game, end)                          | Written, with its identity when|
// |                                                              | the table has the column       |
// | a row at its end of the same play (isRowOfPlay: without an   | AlreadyThere                   |
// | identity on one side, the same minutes)                      |                                |
// | anything else at its end (another identity, other minutes)   | AnotherPlayThere: the row stays|
// |                                                              | and the session waits in the   |
// |                                                              | file until the row has gone    |
// A failure throws, and the caller keeps the session in the file.
GameSessionStorer::RowStore GameSessionStorer::storeGameSessionLocally(sql_fundamentals::DatabaseSession& session,
                                                                       const GameSession& played)
{
    using namespace Poco::Data::Keywords;
    const auto user = static_cast<Poco::Int64>(m_userId);
    const std::string keyText = played.releaseKey.str();
    const std::string end = std::to_string(played.sessionEnd.time_since_epoch().count());
    const Poco::Int64 minutes = played.duration.count();
    try {
        RowStore outcome = RowStore::Written;
        // One unit under the write lock, begun as the file's writer: it waits out another
        // program's lock, and its three rows are kept together or not at all.
        auto lock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(
            "Releasing the game session's write lock", session);
        {
            sql_fundamentals::internals::Savepoint savepoint(session, "stored_game_session");
            const bool withPlayId = rowsHoldPlayIds(session);
            std::vector<Poco::Int64> ownRow;
            if (withPlayId && !played.playId.empty()) {
                sql_fundamentals::ReadStatement statement(session);
                statement >> "SELECT id FROM PendingGameSessions WHERE userId = ? AND playId = ?;", bind(user),
                    bind(played.playId), into(ownRow), sql_fundamentals::now;
            }
            std::vector<PendingGameSessionRow> atItsEnd;
            if (ownRow.empty()) {
                sql_fundamentals::ReadStatement statement(session);
                statement >> (withPlayId ? "SELECT id, gameReleaseKey, timeInGame, sessionEnd, playId FROM "
                                           "PendingGameSessions WHERE userId = ? AND gameReleaseKey = ? AND "
                                           "sessionEnd = ?;"
                                         : "SELECT id, gameReleaseKey, timeInGame, sessionEnd FROM "
                                           "PendingGameSessions WHERE userId = ? AND gameReleaseKey = ? AND "
                                           "sessionEnd = ?;"),
                    bind(user), bind(keyText), bind(end), sql_fundamentals::now;
                atItsEnd = pendingRowsOf(statement, withPlayId);
            }
            if (!ownRow.empty()) {
                outcome = RowStore::AlreadyThere;
            } else if (!atItsEnd.empty()) {
                outcome =
                    isRowOfPlay(atItsEnd.front().session, played) ? RowStore::AlreadyThere : RowStore::AnotherPlayThere;
            } else {
                {
                    sql_fundamentals::WriteStatement statement(session);
                    statement << "INSERT OR IGNORE INTO Users (id) VALUES (?);", bind(user), sql_fundamentals::now;
                }
                {
                    sql_fundamentals::WriteStatement statement(session);
                    statement << "INSERT OR IGNORE INTO ReleaseKeys ([key]) VALUES (?);", bind(keyText),
                        sql_fundamentals::now;
                }
                sql_fundamentals::WriteStatement statement(session);
                if (withPlayId && !played.playId.empty()) {
                    statement << "INSERT INTO PendingGameSessions (userId, gameReleaseKey, timeInGame, sessionEnd, "
                                 "playId) VALUES (?, ?, ?, ?, ?);",
                        bind(user), bind(keyText), bind(minutes), bind(end), bind(played.playId), sql_fundamentals::now;
                } else {
                    statement << "INSERT INTO PendingGameSessions (userId, gameReleaseKey, timeInGame, sessionEnd) "
                                 "VALUES (?, ?, ?, ?);",
                        bind(user), bind(keyText), bind(minutes), bind(end), sql_fundamentals::now;
                }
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

void GameSessionStorer::removeUploadedRow(sql_fundamentals::OptimizedSessionInterface& database, std::int64_t rowId,
                                          const fundamentals::GameReleaseKey& key, std::int64_t total)
{
    using namespace Poco::Data::Keywords;
    const auto id = static_cast<Poco::Int64>(rowId);
    database.reacquire();
    // The total and the row go together: a removed row whose total was not cached would make the
    // next upload go down, a cached total whose row stayed would count the session twice. Under the
    // write lock from the first read to the commit, so that no other writer of the process comes
    // between them; the lock's release commits, and a failed commit reaches the caller.
    sql_fundamentals::DatabaseSessionLockGuard lock("Releasing the uploaded game session's write lock",
                                                    database.session());
    {
        sql_fundamentals::internals::Savepoint savepoint(database.session(), "uploaded_game_session");
        if (key.platform() == fundamentals::known_platform::Generic) {
            (void)GameTime(m_userId, key, static_cast<std::uint32_t>(std::max<std::int64_t>(0, total)))
                .store(database.session());
        }
        {
            sql_fundamentals::WriteStatement statement(database.session());
            statement << "DELETE FROM PendingGameSessions WHERE id = ?;", bind(id), sql_fundamentals::now;
        }
        savepoint.release();
    }
    lock.release();
    database.release();
}

void GameSessionStorer::sendPendingGameSessionsToBackend(sql_fundamentals::OptimizedSessionInterface& database,
                                                         http::AuthenticatedRequestSender& sender)
{
    // A kept session that waited beside another play's row is moved once an upload has removed that
    // row, by another pass of this upload: while the client runs, not at its next start. Each further
    // pass follows one that removed a row, so that the passes end.
    while (moveAndUploadOnce(database, sender)) {
        if (m_abortSignal) {
            return;
        }
        service_library::Logger::Info("{} kept game session(s) of user {} waited beside the rows of other plays, of "
                                      "which this upload removed some: they are moved and uploaded now.",
                                      m_besideAnotherPlaysRow, m_userId);
    }
}

bool GameSessionStorer::moveAndUploadOnce(sql_fundamentals::OptimizedSessionInterface& database,
                                          http::AuthenticatedRequestSender& sender)
{
    // Any pending row may be one whose session, or whose acceptance, stands in a file that does not
    // read: sent now, it would be sent again once the file reads.
    const auto unread = [this] {
        service_library::Logger::Warning("The file of kept game sessions '{}' could not be read: no pending session "
                                         "of user {} is uploaded until it can.",
                                         internals::keptGameSessionsPath(), m_userId);
    };
    const bool moved = moveKeptGameSessions(database);
    if (m_abortSignal) {
        return false;
    }
    if (!moved) {
        unread();
        return false;
    }
    if (m_afterTheMoveForTesting) {
        m_afterTheMoveForTesting();
    }
    // The sessions the backend accepted whose rows may still stand (another program held the
    // database, the stop came first): read before any upload, so that none of them is sent again.
    const auto acceptedRead = internals::uploadedGameSessionsOf(m_userId);
    if (!acceptedRead) {
        unread();
        return false;
    }
    const auto& accepted = *acceptedRead;
    std::vector<PendingGameSessionRow> pending = pendingSessionsOfUser(database.session(), m_userId);
    database.release();
    // The file is read again after the rows: a store of another thread (the stop's) appends its line
    // before it writes its row, so that a row read here whose line came after the move stands in the
    // file now and is held back, where the move's read of the file would have missed it.
    const auto stillKept = sessionsLeftInTheFile();
    if (!stillKept) {
        unread();
        database.reacquire();
        return false;
    }
    const auto isAccepted = [&accepted](const GameSession& row) {
        return std::any_of(accepted.begin(), accepted.end(), [&row](const internals::UploadedGameSession& uploaded) {
            return isRowOfPlay(row, uploaded.session);
        });
    };
    // The rows this pass removed.
    std::size_t removedRows = 0;
    std::vector<internals::UploadedGameSession> rowsGone;
    for (const auto& uploaded : accepted) {
        if (m_abortSignal) {
            break;
        }
        const auto row = std::find_if(pending.begin(), pending.end(), [&uploaded](const PendingGameSessionRow& other) {
            return isRowOfPlay(other.session, uploaded.session);
        });
        if (row == pending.end()) {
            rowsGone.push_back(uploaded);
            continue;
        }
        try {
            // One try: a row still held stays, and is still not uploaded, until the next upload.
            removeUploadedRow(database, row->id, uploaded.session.releaseKey, uploaded.total);
            ++removedRows;
            rowsGone.push_back(uploaded);
        } catch (const std::exception& error) {
            if (!sql_fundamentals::isDatabaseUnavailable(error)) {
                throw;
            }
            database.release();
            service_library::Logger::Warning("The row of the uploaded session of game {} for user id {} stays until "
                                             "the next upload: {}",
                                             uploaded.session.releaseKey.str(), m_userId,
                                             error_handling::shortErrorMessage(error));
        }
    }
    if (!rowsGone.empty() && !internals::forgetUploadedGameSessions(rowsGone)) {
        service_library::Logger::Warning("The uploaded sessions of user {} whose rows have gone stay in '{}' until "
                                         "the next upload.",
                                         m_userId, internals::keptGameSessionsPath());
    }
    // A row whose kept line could not be forgotten yet waits: uploaded now, the next move would store
    // it again from the line and it would be counted twice. A row of an accepted session is never
    // sent again.
    std::erase_if(pending, [&stillKept, &isAccepted](const PendingGameSessionRow& row) {
        return std::any_of(stillKept->begin(), stillKept->end(),
                           [&row](const GameSession& kept) { return isRowOfPlay(row.session, kept); }) ||
               isAccepted(row.session);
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
            service_library::Logger::Info("Uploading the session of game {} for user id {} ({} minutes, ended at {}): "
                                          "a client killed before its acceptance is recorded uploads it again.",
                                          key.str(), m_userId, row.session.duration.count(),
                                          row.session.sessionEnd.time_since_epoch().count());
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
            // The acceptance is on disk before the row's removal is tried, which another program's
            // lock may hold past the stop: the next start reads it before any upload. Only a kill
            // between the answer and this record sends the session again.
            const internals::UploadedGameSession accepted{m_userId, row.session, total.count()};
            const bool recorded = internals::recordUploadedGameSession(accepted);
            if (!recorded) {
                service_library::Logger::Warning(
                    "The backend accepted the session of game {} for user id {} ({} minutes, ended at {}), which is "
                    "known only in memory until its row is removed: a stop before uploads it again at the next start.",
                    key.str(), m_userId, row.session.duration.count(),
                    row.session.sessionEnd.time_since_epoch().count());
            }
            // Kept until written: the session was accepted, and a row left behind would be sent again.
            const bool removed = untilWritten(
                fmt::format("The removal of the uploaded session of game {} for user id {}", key.str(), m_userId),
                [&] { removeUploadedRow(database, row.id, key, total.count()); });
            if (!removed) {
                if (recorded) {
                    service_library::Logger::Info("The uploaded session of game {} for user id {} stands as uploaded "
                                                  "in '{}' until its row is removed.",
                                                  key.str(), m_userId, internals::keptGameSessionsPath());
                }
                break;
            }
            ++removedRows;
            if (recorded && !internals::forgetUploadedGameSessions({accepted})) {
                service_library::Logger::Warning("The uploaded session of game {} for user id {} stays in '{}' until "
                                                 "the next upload.",
                                                 key.str(), m_userId, internals::keptGameSessionsPath());
            }
        } catch (const std::exception& error) {
            throw error_handling::TracedError(
                fmt::format("Exception during sending session info for game {} for user id {}",
                            row.session.releaseKey.str(), m_userId),
                error);
        }
    }
    database.reacquire();
    return m_besideAnotherPlaysRow > 0 && removedRows > 0;
}

void GameSessionStorer::runAfterTheMoveForTesting(std::function<void()> step)
{
    m_afterTheMoveForTesting = std::move(step);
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
