/*
 * Runs one SQLite statement directly on the handle taken from the Poco session. The constructor
 * compiles it, bind fills its parameters, next() steps it, the column readers look at the current
 * row, and the destructor frees it. Binding must come before the first step, as the statement is
 * not reset here.
 */
#include "user_library/internals/SqliteRows.h"

#include "sql_fundamentals/DatabaseSession.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

namespace tolvan::user_library::internals {

// The SQL pointer is kept, not copied, for the error in next(), so the text must outlive this
// object.
SqliteRows::SqliteRows(sql_fundamentals::DatabaseSession& session, const char* sql)
    : m_connection(Poco::Data::SQLite::Utility::dbHandle(session)), m_sql(sql)
{
    if (const int result = sqlite3_prepare_v2(m_connection, sql, -1, &m_statement, nullptr); result != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the statement is released
        // here; finalizing null does nothing.
        sqlite3_finalize(m_statement);
        Poco::Data::SQLite::Utility::throwException(m_connection, result, sql);
    }
}

SqliteRows::~SqliteRows()
{
    sqlite3_finalize(m_statement);
}

void SqliteRows::bind(int position, std::uint64_t value)
{
    // Values from 2^63 up turn negative: 18446744073709551615 is bound as -1.
    sqlite3_bind_int64(m_statement, position, static_cast<sqlite3_int64>(value));
}

void SqliteRows::bind(int position, const std::string& text)
{
    sqlite3_bind_text(m_statement, position, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
}

bool SqliteRows::next()
{
    const int result = sqlite3_step(m_statement);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        Poco::Data::SQLite::Utility::throwException(m_connection, result, m_sql);
    }
    return result == SQLITE_ROW;
}

SqliteRows::Storage SqliteRows::storage(int column) const
{
    // Ask before text() or textView(): their conversion can leave the column's type undefined.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return Storage::Integer;
    case SQLITE_FLOAT:
        return Storage::Real;
    case SQLITE_TEXT:
        return Storage::Text;
    case SQLITE_BLOB:
        return Storage::Blob;
    default:
        return Storage::Null;
    }
}

bool SqliteRows::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::string SqliteRows::text(int column) const
{
    const auto* characters = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The length is read after the conversion to text, so it matches these bytes. NULL gives an
    // empty string; isNull() tells the two apart.
    return characters == nullptr
               ? std::string()
               : std::string(characters, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::string_view SqliteRows::textView(int column) const
{
    const auto* characters = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return characters == nullptr
               ? std::string_view()
               : std::string_view(characters, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::int64_t SqliteRows::integer(int column) const
{
    // NULL reads as 0.
    return sqlite3_column_int64(m_statement, column);
}

double SqliteRows::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

}  // namespace tolvan::user_library::internals
