/*
 * Keeps the minutes a user played each release in the GameTimes table and works out the totals
 * sent to the backend. A GameTime carries one row's key and value; its store looks for the row
 * with exists, reads it with retrieve and compares before it writes, all within one savepoint. The
 * free functions build on it: storeGameTimes and fetchAndCacheGameTimes take the database lock
 * around their rows and call store for each, while gameTimeToSet reads the cached total that
 * setGameTime sends. User id 0 means no user, and neither retrieve nor store accepts it.
 */
#include "game_tracking/GameTime.h"

#include "analytics/Analytics.h"
#include "backend_apis/GameTimeTrackingApi.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tolvan::game_tracking {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

// Makes a lookup key: the 0 minutes only hold until retrieve fills in the row's value. A caller
// that ignores retrieve's outcome cannot tell a row of 0 minutes from a missing one by time()
// alone.
GameTime::GameTime(unsigned long long userId, fundamentals::GameReleaseKey key) : GameTime(userId, std::move(key), 0) {}

GameTime::GameTime(unsigned long long userId, fundamentals::GameReleaseKey key, std::uint32_t minutesInGame)
    : m_userId(userId), m_key(std::move(key)), m_minutesInGame(minutesInGame)
{
}

GameTime::~GameTime() = default;

// The minutes count too, so two objects for the same row differ when their totals do. store relies
// on this to see whether a write is needed.
bool operator==(const GameTime& left, const GameTime& right)
{
    return left.m_userId == right.m_userId && left.m_key == right.m_key &&
           left.m_minutesInGame == right.m_minutesInGame;
}

// Changes the minutes only once a row was found. With InvalidData or MissingEntity the object
// keeps the minutes it was built with.
DatabaseOperationOutcome GameTime::retrieve(DatabaseSession& session)
{
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to retrieve game time of '{}' due to empty user ID.", m_key)};
    }
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT minutesInGame FROM GameTimes WHERE userId = :userId AND releaseKey = :grk",
        bind(std::uint64_t{m_userId}), bind(m_key.str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    // row(0) below needs at least one record, so the empty answer has to leave here.
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not find game time for user '{}' and game '{}'.", m_userId, m_key)};
    }
    m_minutesInGame = sql_fundamentals::readColumn<std::uint32_t>(records.row(0), "minutesInGame");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome GameTime::store(DatabaseSession& session) const
{
    // Refused before the savepoint opens, so this return has nothing to release.
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to store game time of '{}' due to empty user ID.", m_key)};
    }
    // The references and the row arrive together or not at all.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_game_time");
    // Both early returns below give back this outcome: equal minutes, and a lower total for a
    // generic game, count as success without a write.
    DatabaseOperationOutcome outcome{DatabaseOperationResult::AlreadyUpToDate, {}};
    if (exists(session)) {
        // Built with the same user and key, so after retrieve the comparison comes down to the
        // minutes: 90 cached and 90 here ends without a write, 90 and 95 goes on.
        GameTime stored(m_userId, m_key);
        (void)stored.retrieve(session);
        if (stored == *this) {
            savepoint.release();
            return outcome;
        }
        // A generic game's backend keeps only the totals the user's clients send, each the cached
        // total plus a session: a lower total read back is an answer older than the last upload,
        // and caching it would make the next upload go down.
        if (m_key.platform() == fundamentals::known_platform::Generic && stored.time() > m_minutesInGame) {
            // With 150 minutes cached and 120 read back, the row stays at 150. gameTimeToSet then
            // makes a 10 minute session a total of 160; with 120 cached it would have been 130,
            // below what was already sent.
            service_library::Logger::Debug("Game time of '{}' stays {} minutes: {} minutes is older than what was "
                                           "sent.",
                                           m_key, stored.time(), m_minutesInGame);
            // Every path that returns after the savepoint opened releases it first; a new early
            // return must do so too, while an exception leaves without a release.
            savepoint.release();
            return outcome;
        }
        {
            sql_fundamentals::WriteStatement statement(session);
            // Poco::Data matches bindings to placeholders by position, not by name: the minutes
            // come first here and last in the insert below. Reordering the SQL means reordering
            // the bind calls.
            statement << "UPDATE GameTimes SET minutesInGame = :minutes WHERE userId = :userId AND releaseKey = :grk",
                bind(m_minutesInGame), bind(std::uint64_t{m_userId}), bind(m_key.str()), sql_fundamentals::now;
        }
        // changedRows is given the session, not the statement, so the count belongs directly after
        // the write, before anything else runs on the session. A count of 0 is reported as
        // NoRecordsModified with a text; it does not throw.
        outcome = sql_fundamentals::changedRows(session) != 0
                      ? DatabaseOperationOutcome{DatabaseOperationResult::Updated, {}}
                      : DatabaseOperationOutcome{DatabaseOperationResult::NoRecordsModified,
                                                 fmt::format("No records modified when updating game time for user "
                                                             "'{}' and game '{}'.",
                                                             m_userId, m_key)};
    } else {
        // The release key and the user are written first because the new GameTimes row refers to
        // both. An update needs neither, as the row it changes already exists.
        session << sql_fundamentals::GameReleaseKeySerialisation(m_key);
        session << sql_fundamentals::UserSerialization(m_userId);
        {
            sql_fundamentals::WriteStatement statement(session);
            statement << "INSERT INTO GameTimes (userId, releaseKey, minutesInGame) VALUES (:userId, :grk, :minutes)",
                bind(std::uint64_t{m_userId}), bind(m_key.str()), bind(m_minutesInGame), sql_fundamentals::now;
        }
        outcome = sql_fundamentals::changedRows(session) != 0
                      ? DatabaseOperationOutcome{DatabaseOperationResult::Inserted, {}}
                      : DatabaseOperationOutcome{DatabaseOperationResult::NoRecordsModified,
                                                 fmt::format("No records modified when inserting game time for user "
                                                             "'{}' and game '{}'.",
                                                             m_userId, m_key)};
    }
    savepoint.release();
    return outcome;
}

// Goes by user and key alone; the minutes held here play no part. Nothing reports whether a row
// was there.
void GameTime::remove(DatabaseSession& session) const
{
    game_time::wipeLocalGameTime(session, m_key, m_userId);
}

bool GameTime::exists(DatabaseSession& session) const
{
    // COUNT(*) gives one row even when nothing matches, so count is filled either way, with 0 for
    // a missing pair.
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM GameTimes WHERE userId = :userId AND releaseKey = :grk",
        bind(std::uint64_t{m_userId}), bind(m_key.str()), into(count), sql_fundamentals::now;
    return count != 0;
}

std::vector<GameTime> allGameTimes(DatabaseSession& session)
{
    // Extracted column by column: a record set costs several times the select itself.
    std::vector<Poco::UInt64> users;
    // Three parallel columns: the same index in each belongs to the same row. The into calls must
    // therefore keep the order of the select list.
    std::vector<std::string> keys;
    std::vector<Poco::UInt32> minutes;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT userId, releaseKey, minutesInGame FROM GameTimes ORDER BY userId, releaseKey", into(users),
        into(keys), into(minutes), sql_fundamentals::now;
    std::vector<GameTime> times;
    times.reserve(users.size());
    // One select fills all three vectors, so their sizes agree; checking each keeps the indexing
    // in range without leaning on that.
    for (std::size_t index = 0; index < users.size() && index < keys.size() && index < minutes.size(); ++index) {
        times.emplace_back(users[index], fundamentals::GameReleaseKey(keys[index]), minutes[index]);
    }
    return times;
}

namespace game_time {

// Deletes from GameTimes only: the ReleaseKeys row that store may have added for the release
// stays. GameTime::remove comes here as well.
void wipeLocalGameTime(DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                       const unsigned long long& userId)
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM GameTimes WHERE userId = :userId AND releaseKey = :grk", bind(std::uint64_t{userId}),
        bind(key.str()), sql_fundamentals::now;
}

}  // namespace game_time

void wipeGameTimes(DatabaseSession& session, unsigned long long userId)
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM GameTimes WHERE userId = ?", bind(std::uint64_t{userId}), sql_fundamentals::now;
}

void wipeGameTimes(DatabaseSession& session, unsigned long long userId, const fundamentals::SupportedPlatform& platform)
{
    // The platform's name and the separator as a prefix compared whole: "ste" never matches "steam_1".
    const std::string prefix = platform.str() + "_";
    sql_fundamentals::WriteStatement statement(session);
    // Compares the first LENGTH(prefix) characters: the prefix "steam_" is 6 long, and "steam_1"
    // starts with those 6. LIKE would not do, since the underscore is a wildcard there and would
    // accept any character in its place. The prefix is bound twice, once for each placeholder.
    statement << "DELETE FROM GameTimes WHERE userId = ? AND SUBSTR(releaseKey, 1, LENGTH(?)) = ?",
        bind(std::uint64_t{userId}), bind(prefix), bind(prefix), sql_fundamentals::now;
}

namespace game_time {

std::unordered_map<fundamentals::GameReleaseKey, backend_apis::GameTimeTrackingEntry>
fetchAndCacheGameTimes(backend_apis::GameTimeTrackingApiInterface& api, sql_fundamentals::DatabaseSession& session,
                       const std::vector<fundamentals::GameReleaseKey>& releases,
                       backend_apis::CachedItemsPolicy policy)
{
    // The backend is asked before the write lock is taken, so no transaction waits on the network.
    auto times = api.totalPlayTimes(policy);
    // Started after the backend answered, so the sample below measures taking the lock and the
    // database work, not the network.
    const auto started = std::chrono::steady_clock::now();
    sql_fundamentals::DatabaseSessionLockGuard guard("Unlock DB session fetchAndCacheGameTimes", session);
    for (const auto& entry : times) {
        const sql_fundamentals::GameReleaseKeySerialisation row(entry.first);
        // Only keys without a row are written; for releases seen before this is a read.
        if (!sql_fundamentals::hasEntry(session, row)) {
            session << row;
        }
    }
    std::size_t assumed = 0;
    const auto userId = api.userId();
    for (const auto& key : releases) {
        // The map doubles as the set of releases dealt with. Each assumed one is added to it
        // below, so a key listed twice in releases is stored and counted once.
        if (times.contains(key)) {
            continue;
        }
        (void)GameTime(userId, key, 0).store(session);
        // Added whatever store returned. For a generic release with a higher cached total, store
        // keeps the row, so the 0 minutes then stand in the result alone.
        times.emplace(key, backend_apis::GameTimeTrackingEntry{std::chrono::minutes(0)});
        ++assumed;
    }
    analytics::registerSample(
        "refreshGameTimeCacheTime",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()),
        {});
    service_library::Logger::Info("Successfully retrieved game times for {} games from gameplay backend. Additionally "
                                  "assumed that game time is 0min for {} games which gameplay is unaware of.",
                                  times.size(), assumed);
    return times;
}

// For a generic game with 40 minutes cached, a session of 25 gives 65. For other platforms the 25
// is taken as the total already and passed on unchanged.
std::chrono::minutes gameTimeToSet(sql_fundamentals::DatabaseSession& session, unsigned long long userId,
                                   const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes)
{
    auto total = minutes;
    // The generic platform's backend keeps no total of its own: the client adds the cached one.
    if (key.platform() == fundamentals::known_platform::Generic) {
        GameTime stored(userId, key);
        // Without a row there is nothing to add: the first session of a generic game is its whole
        // total.
        if (sql_fundamentals::hasEntry(session, stored)) {
            (void)stored.retrieve(session);
            service_library::Logger::Debug("Stored time for GRK '{}': {} minutes.", key, stored.time());
            total += std::chrono::minutes(stored.time());
            service_library::Logger::Debug("New time for GRK '{}': {} minutes.", key, total.count());
        }
    }
    service_library::Logger::Debug("Storing game time of {} minutes for game '{}'.", minutes.count(), key);
    // The cached row is not raised here, so asking twice before it is stored gives the same total
    // twice.
    return total;
}

void setGameTime(backend_apis::GameTimeTrackingApiInterface& api, sql_fundamentals::DatabaseSession& session,
                 const fundamentals::GameReleaseKey& key, const std::chrono::minutes& minutes,
                 const fundamentals::Optional<backend_apis::GameTimePoint>& sessionEnd)
{
    // The user id comes from the API, so the cached total and the upload belong to the same user.
    // As an argument, the total is read from the database before the request begins.
    api.setTotalPlayTime(key, gameTimeToSet(session, api.userId(), key, minutes), sessionEnd);
}

void storeGameTimes(
    sql_fundamentals::DatabaseSession& session, unsigned long long userId,
    const std::unordered_map<fundamentals::GameReleaseKey, fundamentals::Optional<std::chrono::minutes>>& times)
{
    // One write lock for all rows: each row's savepoint lives inside it.
    auto guard = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("storeGameTimes", session);
    for (const auto& [key, minutes] : times) {
        // A time without a value is unknown, not 0, and must not overwrite the row. Each row's
        // outcome is dropped, so a refused one does not keep the others from being stored.
        if (minutes.hasValue() && userId != 0) {
            // Negative minutes become 0 before the cast to unsigned: -5 would otherwise turn into
            // 4294967291.
            const GameTime row(userId, key, static_cast<std::uint32_t>(std::max<std::int64_t>(0, minutes->count())));
            (void)row.store(session);
        }
    }
}

}  // namespace game_time

}  // namespace tolvan::game_tracking
