/*
 * Reads, stores and deletes one date per user in the GamePieceCacheUpdateDates table. In memory
 * the date is a count of Unix seconds, in the table it is SQLite date text, and retrieve and store
 * convert in opposite directions. A store first compares with the row already there and writes
 * only when the date differs. Missing rows and unreadable dates are reported by retrieve as
 * outcomes.
 */
#include "user_library/internals/GamePieceCacheUpdateDate.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <cstdint>

namespace tolvan::user_library::internals {

using namespace Poco::Data::Keywords;
using sql_fundamentals::bind;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

// Starts at the epoch, second 0, until retrieve sets a date. Delegating keeps the user id check in
// one place.
GamePieceCacheUpdateDate::GamePieceCacheUpdateDate(unsigned long long userId)
    : GamePieceCacheUpdateDate(userId, fundamentals::chrono_algorithms::EpochSeconds{})
{
}

GamePieceCacheUpdateDate::GamePieceCacheUpdateDate(unsigned long long userId,
                                                   fundamentals::chrono_algorithms::EpochSeconds updateDate)
    : m_userId(userId), m_updateDate(updateDate)
{
    if (m_userId == 0) {
        throw error_handling::TracedError("GamePieceCacheUpdateDate must have a non-empty user ID");
    }
}

GamePieceCacheUpdateDate::~GamePieceCacheUpdateDate() = default;

// STRFTIME with '%s' turns the stored text into Unix seconds: '1970-01-02 00:00:00' reads as
// 86400. The member changes only on the last step, so a failed outcome leaves the earlier date in
// place.
DatabaseOperationOutcome GamePieceCacheUpdateDate::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT STRFTIME('%s', updateDate) AS updateDate FROM GamePieceCacheUpdateDates WHERE userId = ?",
        bind(Poco::UInt64{m_userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not find game piece cache update date for user '{}'.", m_userId)};
    }
    // STRFTIME gives text; a stored text that is no date reads as NULL and fails the read.
    const Poco::Dynamic::Var seconds = records.row(0)["updateDate"];
    // Tested before the conversion, so that a NULL gets its own outcome instead of going through
    // convert.
    if (seconds.isEmpty()) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("The game piece cache update date of user '{}' is not a date.", m_userId)};
    }
    Poco::Int64 count = 0;
    try {
        count = seconds.convert<Poco::Int64>();
    } catch (const Poco::Exception&) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("The game piece cache update date of user '{}' is not a date.", m_userId)};
    }
    m_updateDate = fundamentals::chrono_algorithms::EpochSeconds(std::chrono::seconds(count));
    return {DatabaseOperationResult::Retrieved, {}};
}

// The existence check, the comparison and the write all run inside one savepoint. It is released
// when the date is written or already up to date, but not when no row was changed.
DatabaseOperationOutcome GamePieceCacheUpdateDate::store(DatabaseSession& session) const
{
    const auto seconds = static_cast<Poco::Int64>(m_updateDate.time_since_epoch().count());
    std::uint32_t changes = 0;
    DatabaseOperationResult success = DatabaseOperationResult::Updated;
    sql_fundamentals::internals::Savepoint savepoint(session, "store_game_piece_cache_update_date");
    if (exists(session)) {
        GamePieceCacheUpdateDate stored(m_userId);
        session >> stored;
        if (stored.m_userId == m_userId && stored.m_updateDate == m_updateDate) {
            savepoint.release();
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        // The second statement in the same text reads how many rows the UPDATE changed, so the
        // count cannot come from another write. DATETIME with 'unixepoch' turns 86400 into
        // '1970-01-02 00:00:00'.
        statement << "UPDATE GamePieceCacheUpdateDates SET updateDate = DATETIME(?, 'unixepoch') WHERE userId = ?; "
                     "SELECT CHANGES();",
            bind(seconds), bind(Poco::UInt64{m_userId}), into(changes), sql_fundamentals::now;
    } else {
        // The user is stored before the row that names it. CHANGES() below still counts only the
        // INSERT, the latest write when it is read.
        sql_fundamentals::UserSerialization(m_userId).store(session);
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO GamePieceCacheUpdateDates (userId, updateDate) VALUES(?, DATETIME(?, "
                     "'unixepoch')); SELECT CHANGES();",
            bind(Poco::UInt64{m_userId}), bind(seconds), into(changes), sql_fundamentals::now;
        success = DatabaseOperationResult::Inserted;
    }
    if (changes == 0) {
        return {DatabaseOperationResult::NoRecordsModified,
                fmt::format("No records modified when updating game piece cache update date for user '{}'.", m_userId)};
    }
    savepoint.release();
    return {success, {}};
}

// Reports no count: deleting for a user without a row simply changes nothing.
void GamePieceCacheUpdateDate::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM GamePieceCacheUpdateDates WHERE userId = ?", bind(Poco::UInt64{m_userId}),
        sql_fundamentals::now;
}

bool GamePieceCacheUpdateDate::exists(DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    // COUNT over a column skips NULL, so a row whose updateDate is NULL does not count as
    // existing.
    statement >> "SELECT COUNT(updateDate) FROM GamePieceCacheUpdateDates WHERE userId = ?",
        bind(Poco::UInt64{m_userId}), into(count), sql_fundamentals::now;
    return count != 0;
}

}  // namespace tolvan::user_library::internals
