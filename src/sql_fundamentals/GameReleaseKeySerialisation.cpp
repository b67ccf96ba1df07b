/*
 * Keeps one row per release key in ReleaseKeys. Storing refuses unusable keys, then looks for the
 * key and inserts it only when it is absent, so repeated stores of one key write once. Deleting
 * insists on exactly one changed row.
 */
#include "sql_fundamentals/GameReleaseKeySerialisation.h"

#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <cstdint>

namespace tolvan::sql_fundamentals {

using namespace Poco::Data::Keywords;

bool hasUnknownPlatform(const fundamentals::GameReleaseKey& key)
{
    return key.platform() == fundamentals::known_platform::Unknown;
}

bool isStorableReleaseKey(const fundamentals::GameReleaseKey& key)
{
    return !hasUnknownPlatform(key) && !key.platformProductId().empty();
}

GameReleaseKeySerialisation::~GameReleaseKeySerialisation() = default;

DatabaseOperationOutcome GameReleaseKeySerialisation::store(DatabaseSession& session) const
{
    const std::string text = m_key.str();
    // This check and the next together are the opposite of isStorableReleaseKey(), kept apart so
    // that each message names its cause. Both come before any access to the database.
    if (hasUnknownPlatform(m_key)) {
        return {DatabaseOperationResult::InvalidData,
                "Failed to store game release key, '" + text + "' due to invalid platform."};
    }
    if (m_key.platformProductId().empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Failed to store game release key, '" + text + "' due to invalid platform product identifier."};
    }
    if (exists(session)) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    {
        // A single statement: the session runs it on its compiled copy, as every row of an import
        // stores its key first.
        WriteStatement statement(session);
        statement << "INSERT INTO ReleaseKeys ([key]) VALUES (:grk);", bind(text), sql_fundamentals::now;
    }
    // Asked directly after the insert, with no other write between them that could change the
    // count.
    if (changedRows(session) != 1) {
        return {DatabaseOperationResult::NoRecordsModified, "Failed to insert new game release key, '" + text + "'."};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void GameReleaseKeySerialisation::remove(DatabaseSession& session) const
{
    const std::string text = m_key.str();
    std::uint32_t changes = 0;
    WriteStatement statement(session);
    // CHANGES() reports the rows of the DELETE just before it on the same connection. A key that
    // is not stored gives 0, which throws below.
    statement << "DELETE FROM ReleaseKeys WHERE [key] = :grk; SELECT CHANGES();", bind(text), into(changes),
        sql_fundamentals::now;
    if (changes != 1) {
        throw GeneralDatabaseError("Failed to delete game release key, '" + text + "'.");
    }
}

bool GameReleaseKeySerialisation::exists(DatabaseSession& session) const
{
    // Asked before every row that names a release is stored: a query compiled once per session.
    static const std::string sql = "SELECT COUNT([key]) AS count FROM ReleaseKeys WHERE [key] = ?;";
    auto& query = session.preparedQuery(sql);
    // The query is shared by all calls on this session; the guard resets it on every way out,
    // exceptions included, so that the next call can bind and step it again.
    const internals::QueryResetGuard done(query);
    query.bind(1, m_key.str());
    // COUNT yields a row even when nothing matches, so the value decides and not step() alone: an
    // absent key gives a row with 0 and the answer false, a stored key gives 1 and true.
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

}  // namespace tolvan::sql_fundamentals
