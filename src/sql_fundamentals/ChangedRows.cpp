/*
 * Reads SQLite's change count and last row id straight from the session's connection. Both
 * functions fetch the handle through one checking helper, so a session without a connection fails
 * with its own name in the message instead of passing null to SQLite.
 */
#include "sql_fundamentals/ChangedRows.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace tolvan::sql_fundamentals {
namespace {

sqlite3* changedRowsConnection(DatabaseSession& session)
{
    sqlite3* connection = session.handle();
    if (connection == nullptr) {
        throw GeneralDatabaseError(fmt::format("Session '{}' is not connected.", session.name()));
    }
    return connection;
}

}  // namespace

std::uint64_t changedRows(DatabaseSession& session)
{
    return static_cast<std::uint64_t>(sqlite3_changes64(changedRowsConnection(session)));
}

std::int64_t lastInsertRowId(DatabaseSession& session)
{
    return sqlite3_last_insert_rowid(changedRowsConnection(session));
}

}  // namespace tolvan::sql_fundamentals
