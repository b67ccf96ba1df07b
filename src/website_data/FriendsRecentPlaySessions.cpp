/*
 * Keeps one user's friends' play sessions in a database row and reads them back as an entity. Both
 * retrieve and store refuse user 0 and then ask exists which way to go: retrieve reports a missing
 * row, and store chooses between insert and update. Before an update, store loads the current row
 * into a second object and compares, so an unchanged value is not written. Times cross the
 * database boundary as whole seconds since the epoch. Expected failures come back as an outcome
 * with a message.
 */
#include "website_data/FriendsRecentPlaySessions.h"

#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/UserSerialization.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/RecordSet.h>

#include <fmt/format.h>

#include <utility>

namespace tolvan::website_data {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

// TimePoint counts in seconds, so the raw count is already what SQLite's 'unixepoch' modifier
// expects: 90 is stored as 1970-01-01 00:01:30.
Poco::Int64 friendsSessionsSeconds(FriendsRecentPlaySessions::TimePoint time)
{
    return static_cast<Poco::Int64>(time.time_since_epoch().count());
}

}  // namespace

// Gives an object that carries only the key, ready to be filled by retrieve; store uses it this
// way to load the current row.
FriendsRecentPlaySessions::FriendsRecentPlaySessions(unsigned long long userId)
    : FriendsRecentPlaySessions(userId, {}, TimePoint{})
{
}

FriendsRecentPlaySessions::FriendsRecentPlaySessions(unsigned long long userId, std::string content,
                                                     TimePoint createdAt)
    : m_userId(userId), m_content(std::move(content)), m_createdAt(createdAt)
{
}

sql_fundamentals::DatabaseOperationOutcome FriendsRecentPlaySessions::retrieve(DatabaseSession& session)
{
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                "User ID cannot be empty when retrieving friends' recent play sessions."};
    }
    if (!exists(session)) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not find friends' recent play sessions for user '{}'.", m_userId)};
    }
    sql_fundamentals::ReadStatement statement(session);
    // STRFTIME('%s') undoes the DATETIME conversion made on writing, so the column arrives as
    // seconds again. The alias matters, since the column is looked up by name below.
    statement >> "\nSELECT content, STRFTIME('%s', createdAt) AS createdAt\n\tFROM FriendsRecentPlaySessions\n\tWHERE "
                 "userId = ?;\n\t\t",
        bind(static_cast<Poco::UInt64>(m_userId)), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    // The existence check was a separate statement, so the row can be gone by now. Without this
    // test, row(0) would be asked for a row that is not there.
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Could not find friends' recent play sessions for user '{}'.", m_userId)};
    }
    Poco::Data::Row& row = records.row(0);
    // The time goes into a local first, so that a failure to read either column leaves both
    // members as they were.
    const auto createdAt = sql_fundamentals::readColumn<TimePoint, std::chrono::seconds>(row, "createdAt");
    m_content = sql_fundamentals::readColumn<std::string>(row, "content");
    m_createdAt = createdAt;
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome FriendsRecentPlaySessions::store(DatabaseSession& session) const
{
    if (m_userId == 0) {
        return {DatabaseOperationResult::InvalidData,
                "User ID cannot be empty when storing friends' recent play sessions."};
    }
    std::size_t changes = 0;
    if (exists(session)) {
        FriendsRecentPlaySessions stored(m_userId);
        session >> stored;
        // The time is part of the comparison: the same content received later counts as a change
        // and is written with its new time.
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        sql_fundamentals::WriteStatement statement(session);
        // CHANGES() reports the rows touched by the latest write on the connection, so it must
        // directly follow the UPDATE. The values bind by position, here with the user id last.
        statement << "\nUPDATE FriendsRecentPlaySessions\n\tSET content = ?, createdAt = DATETIME(?, "
                     "'unixepoch')\n\tWHERE userId = ?;\nSELECT CHANGES();\n\t\t\t",
            bind(m_content), bind(friendsSessionsSeconds(m_createdAt)), bind(static_cast<Poco::UInt64>(m_userId)),
            into(changes), sql_fundamentals::now;
        if (changes == 0) {
            return {DatabaseOperationResult::NoRecordsModified,
                    fmt::format("No records modified when updating friends' recent play sessions for user '{}'.",
                                m_userId)};
        }
        return {DatabaseOperationResult::Updated, {}};
    }
    // The user is written before the row that carries its id. The update path skips this, as it
    // leaves the id unchanged.
    session << sql_fundamentals::UserSerialization(m_userId);
    sql_fundamentals::WriteStatement statement(session);
    // The INSERT names no columns, so the values must follow the table's column order: user id,
    // content, time. A change to the table's columns has to be matched here.
    statement << "\nINSERT INTO FriendsRecentPlaySessions VALUES(?, ?, DATETIME(?, 'unixepoch'));\nSELECT "
                 "CHANGES();\n\t\t\t",
        bind(static_cast<Poco::UInt64>(m_userId)), bind(m_content), bind(friendsSessionsSeconds(m_createdAt)),
        into(changes), sql_fundamentals::now;
    if (changes == 0) {
        return {
            DatabaseOperationResult::NoRecordsModified,
            fmt::format("No records modified when inserting friends' recent play sessions for user '{}'.", m_userId)};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

bool FriendsRecentPlaySessions::exists(DatabaseSession& session) const
{
    // COUNT yields a row even when nothing matches, so count is set to 0 in that case and the
    // result is false.
    std::size_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "\nSELECT COUNT(userId)\n\tFROM FriendsRecentPlaySessions\n\tWHERE userId = ?;\n\t\t",
        bind(static_cast<Poco::UInt64>(m_userId)), into(count), sql_fundamentals::now;
    return count != 0;
}

bool operator==(const FriendsRecentPlaySessions& left, const FriendsRecentPlaySessions& right)
{
    return left.m_userId == right.m_userId && left.m_content == right.m_content &&
           left.m_createdAt == right.m_createdAt;
}

}  // namespace tolvan::website_data
