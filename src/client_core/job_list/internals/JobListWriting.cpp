/*
 * Runs the SQL of a job list write through SQLite directly, keeping prepared statements by their
 * text. A call to run fetches or prepares the statement, binds the values, steps it once and
 * resets it; a failure becomes the connector's exception. The connection belongs to the session,
 * which must outlive this object.
 */
#include "client_core/job_list/internals/JobListWriting.h"

#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Session.h>

#include <sqlite3.h>

#include <type_traits>

namespace TolvanClient::job_list::internals {

JobListStatements::JobListStatements(Poco::Data::Session& session)
    : m_handle(Poco::Data::SQLite::Utility::dbHandle(session))
{
}

JobListStatements::~JobListStatements() = default;

void JobListStatements::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

sqlite3_stmt& JobListStatements::prepared(const std::string& sql)
{
    const auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        return *found->second;
    }
    sqlite3_stmt* statement = nullptr;
    // The length is passed in bytes, and the tail is ignored, so a text with several statements
    // would run just its first.
    const int code = sqlite3_prepare_v2(m_handle, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    // SQLite reports success with a null statement for a text that holds no SQL. That has no error
    // code of its own, so it is thrown as SQLITE_MISUSE.
    if (code != SQLITE_OK || statement == nullptr) {
        sqlite3_finalize(statement);
        Poco::Data::SQLite::Utility::throwException(m_handle, code == SQLITE_OK ? SQLITE_MISUSE : code, sql);
    }
    // The reference stays valid when the map grows, because the map holds pointers and the
    // statement itself does not move.
    return *m_statements.emplace(sql, std::unique_ptr<sqlite3_stmt, Finalizer>(statement)).first->second;
}

void JobListStatements::run(const std::string& sql, const std::vector<JobListValue>& values)
{
    sqlite3_stmt& statement = prepared(sql);
    sqlite3_reset(&statement);
    // Bindings survive a reset; clearing them makes a parameter without a value NULL instead of
    // the value of the previous run.
    sqlite3_clear_bindings(&statement);
    int code = SQLITE_OK;
    // SQLite counts parameters from 1. A failed binding ends the loop, skips the step and is
    // thrown below.
    for (std::size_t index = 0; index < values.size() && code == SQLITE_OK; ++index) {
        const int position = static_cast<int>(index) + 1;
        code = std::visit(
            [&statement, position](const auto& value) {
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::nullptr_t>) {
                    return sqlite3_bind_null(&statement, position);
                } else if constexpr (std::is_same_v<Value, std::int64_t>) {
                    return sqlite3_bind_int64(&statement, position, static_cast<sqlite3_int64>(value));
                } else {
                    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend
                    // on the caller's string.
                    return sqlite3_bind_text(&statement, position, value.data(), static_cast<int>(value.size()),
                                             SQLITE_TRANSIENT);
                }
            },
            values[index]);
    }
    if (code == SQLITE_OK) {
        code = sqlite3_step(&statement);
    }
    // Reset at once, so that no statement of this write keeps the file busy after its step.
    sqlite3_reset(&statement);
    if (code != SQLITE_DONE && code != SQLITE_ROW) {
        Poco::Data::SQLite::Utility::throwException(m_handle, code, sql);
    }
}

}  // namespace TolvanClient::job_list::internals
