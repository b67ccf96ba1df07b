/*
 * Keeps a user id as a row of table Users. A store asks for the row first and inserts it only when
 * it is absent, while retrieve reports an absent row as an outcome instead of throwing. The
 * existence check runs on a prepared query taken from the session; the other operations build a
 * statement per call and run it at once with `now`.
 */
#include "sql_fundamentals/UserSerialization.h"

#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace tolvan::sql_fundamentals {

using namespace Poco::Data::Keywords;

UserSerialization::~UserSerialization() = default;

DatabaseOperationOutcome UserSerialization::retrieve(DatabaseSession& session)
{
    ReadStatement statement(session);
    statement >> "SELECT id FROM Users WHERE id = :id", bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity, fmt::format("User with ID '{}' was not found", m_userId)};
    }
    m_userId = readColumn<std::uint64_t>(records.row(0), "id");
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome UserSerialization::store(DatabaseSession& session) const
{
    // Check and insert are two statements, the case for which WriteStatement expects the caller to
    // hold the write lock.
    if (exists(session)) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    WriteStatement statement(session);
    statement << "INSERT INTO Users (id) VALUES(:id)", bind(std::uint64_t{m_userId}), sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

void UserSerialization::remove(DatabaseSession& session) const
{
    WriteStatement statement(session);
    statement << "DELETE FROM Users WHERE id = :id", bind(std::uint64_t{m_userId}), sql_fundamentals::now;
}

bool UserSerialization::exists(DatabaseSession& session) const
{
    // Asked before every row that names a user is stored: a query compiled once per session.
    static const std::string sql = "SELECT COUNT(id) FROM Users WHERE id = ?";
    auto& query = session.preparedQuery(sql);
    // Set up before the first bind, so that it also covers a bind or step that throws; the next
    // call uses the same query object again.
    const internals::QueryResetGuard done(query);
    query.bind(1, std::uint64_t{m_userId});
    // COUNT yields a row even when nothing matches, so the number decides: 0 means the user is
    // absent.
    return query.step() && query.readUInt64(internals::PreparedQuery::Column{0}) != 0;
}

const std::string& EntityTrait<UserSerialization>::allEntriesSql()
{
    static const std::string sql = "SELECT id FROM Users";
    return sql;
}

UserSerialization EntityTrait<UserSerialization>::toEntity(Poco::Data::Row& row, DatabaseSession&)
{
    return UserSerialization(readColumn<std::uint64_t>(row, "id"));
}

}  // namespace tolvan::sql_fundamentals
