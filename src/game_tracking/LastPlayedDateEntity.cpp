/*
 * Maps one pair of user and release to its LastPlayedDates row and back. store() turns epoch
 * seconds into SQLite date-time text, and both reading paths turn that text into seconds again
 * through the same column expression, so the stored format has to stay one that STRFTIME parses.
 * The pair identifies the row: a second store() for it overwrites the date. The entity keeps no
 * session; each call works on the one passed in.
 */
#include "game_tracking/LastPlayedDateEntity.h"

#include "error_handling/TracedError.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <utility>

namespace tolvan::game_tracking {

using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

// The stored text as seconds since the epoch; NULL when SQLite cannot read it as a date.
constexpr const char* lastPlayedSecondsColumn = "CAST(STRFTIME('%s', lastPlayedDate) AS INTEGER) AS playedAt";

// Needs a row selected with lastPlayedSecondsColumn, whose alias it reads, and a value that is not
// NULL, so both callers test isEmpty() first.
LastPlayedDateEntity::Date lastPlayedDateOf(Poco::Data::Row& row)
{
    return sql_fundamentals::readColumn<LastPlayedDateEntity::Date, std::chrono::seconds>(row, "playedAt");
}

}  // namespace

LastPlayedDateEntity::LastPlayedDateEntity(unsigned long long userId, fundamentals::GameReleaseKey key)
    : LastPlayedDateEntity(userId, std::move(key), Date{})
{
}

LastPlayedDateEntity::LastPlayedDateEntity(unsigned long long userId, fundamentals::GameReleaseKey key,
                                           Date lastPlayedDate)
    : m_userId(userId), m_key(std::move(key)), m_lastPlayedDate(lastPlayedDate)
{
}

LastPlayedDateEntity::~LastPlayedDateEntity() = default;

// Tests the arguments before the key is moved from, then builds the entity. The constructors skip
// these tests, and store() repeats just the one for user id 0.
LastPlayedDateEntity LastPlayedDateEntity::checked(unsigned long long userId, fundamentals::GameReleaseKey key,
                                                   Date lastPlayedDate)
{
    if (userId == 0) {
        throw error_handling::TracedError("LastPlayedDateEntity can't have empty user id.");
    }
    if (key.platform() == fundamentals::known_platform::Unknown || key.platformProductId().empty()) {
        throw error_handling::TracedError("LastPlayedDateEntity can't have unknown platform or empty grk.");
    }
    return LastPlayedDateEntity(userId, std::move(key), lastPlayedDate);
}

bool operator==(const LastPlayedDateEntity& left, const LastPlayedDateEntity& right)
{
    return left.m_userId == right.m_userId && left.m_key == right.m_key &&
           left.m_lastPlayedDate == right.m_lastPlayedDate;
}

DatabaseOperationOutcome LastPlayedDateEntity::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> (std::string("SELECT ") + lastPlayedSecondsColumn +
                  " FROM LastPlayedDates WHERE userId = :userId AND gameReleaseKey = :grk"),
        bind(std::uint64_t{m_userId}), bind(m_key.str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    // No row and a row whose text SQLite cannot read as a date end alike, as MissingEntity, and
    // m_lastPlayedDate keeps its former value. The row count is tested first because row(0) needs
    // a row.
    if (records.rowCount() == 0 || records.row(0)["playedAt"].isEmpty()) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("No last played date of game '{}' for user '{}'.", m_key, m_userId)};
    }
    m_lastPlayedDate = lastPlayedDateOf(records.row(0));
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome LastPlayedDateEntity::store(DatabaseSession& session) const
{
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("Failed to store last played date of '{}' due to empty user ID.", m_key)};
    }
    // The release key, the user and the date are written under one savepoint: release() is reached
    // only when none of the three writes threw. The key and the user go ahead of the row that
    // refers to them.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_last_played_date");
    session << sql_fundamentals::GameReleaseKeySerialisation(m_key);
    session << sql_fundamentals::UserSerialization(m_userId);
    {
        sql_fundamentals::WriteStatement statement(session);
        // DATETIME with 'unixepoch' makes UTC text of the seconds: 86400 is stored as '1970-01-02
        // 00:00:00' and read back as 86400. The binds follow the order of the placeholders.
        statement
            << "INSERT INTO LastPlayedDates (userId, gameReleaseKey, lastPlayedDate) VALUES (:userId, :grk, "
               "DATETIME(:date, 'unixepoch')) ON CONFLICT (userId, gameReleaseKey) DO UPDATE SET lastPlayedDate = "
               "excluded.lastPlayedDate",
            bind(std::uint64_t{m_userId}), bind(m_key.str()),
            sql_fundamentals::bindTimePoint<Date, std::chrono::seconds>(m_lastPlayedDate, "date"),
            sql_fundamentals::now;
    }
    savepoint.release();
    // A replaced row is reported as Inserted too, so the result does not tell a new date from an
    // overwritten one.
    return {DatabaseOperationResult::Inserted, {}};
}

void LastPlayedDateEntity::remove(DatabaseSession& session) const
{
    // Removes just the date; the key and the user that store() wrote are not touched. Without a
    // matching row the statement deletes nothing.
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM LastPlayedDates WHERE userId = :userId AND gameReleaseKey = :grk",
        bind(std::uint64_t{m_userId}), bind(m_key.str()), sql_fundamentals::now;
}

bool LastPlayedDateEntity::exists(DatabaseSession& session) const
{
    // Counts the row whatever its date text holds, so a row with an unreadable date exists here
    // while retrieve() reports it missing.
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) FROM LastPlayedDates WHERE userId = :userId AND gameReleaseKey = :grk",
        bind(std::uint64_t{m_userId}), bind(m_key.str()), into(count), sql_fundamentals::now;
    return count != 0;
}

std::vector<LastPlayedDateEntity> allLastPlayedDates(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> (std::string("SELECT userId, gameReleaseKey, ") + lastPlayedSecondsColumn +
                  " FROM LastPlayedDates ORDER BY userId, gameReleaseKey"),
        sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    std::vector<LastPlayedDateEntity> dates;
    // An upper bound, since rows without a readable date are skipped below.
    dates.reserve(records.rowCount());
    for (auto& row : records) {
        if (row["playedAt"].isEmpty()) {
            continue;
        }
        dates.emplace_back(
            sql_fundamentals::readColumn<std::uint64_t>(row, "userId"),
            fundamentals::GameReleaseKey(sql_fundamentals::readColumn<std::string>(row, "gameReleaseKey")),
            lastPlayedDateOf(row));
    }
    return dates;
}

}  // namespace tolvan::game_tracking
