/*
 * Wraps an SQLite statement that is compiled once and run many times. A run binds values by
 * position, counted from 1, calls step() until it returns false, and reads columns of the current
 * row between steps; reset() makes the statement ready for the next run. Column names are copied
 * when the statement is compiled, so a name can be turned into an index without asking SQLite.
 * Reads are strict: a value of the wrong type or outside the target's range throws
 * GeneralDatabaseError instead of being converted or cut.
 */
#include "sql_fundamentals/internals/PreparedQuery.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ValueBinding.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <limits>

namespace tolvan::sql_fundamentals::internals {
namespace {

[[noreturn]] void throwPreparedColumnError(std::string_view column)
{
    throw GeneralDatabaseError("Reading from column '" + std::string(column) + "' failed.");
}

}  // namespace

PreparedQuery::PreparedQuery(DatabaseSession& session, std::string sql)
    : m_sql(std::move(sql)), m_connection(Poco::Data::SQLite::Utility::dbHandle(session))
{
    const int result =
        sqlite3_prepare_v2(m_connection, m_sql.c_str(), static_cast<int>(m_sql.size()), &m_statement, nullptr);
    // SQLite reports success with no statement for SQL that is empty or only a comment; that case
    // is thrown as SQLITE_MISUSE.
    if (result != SQLITE_OK || m_statement == nullptr) {
        // The destructor does not run for a constructor that throws, so the statement is released
        // here; finalizing null does nothing.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        Poco::Data::SQLite::Utility::throwException(m_connection, result == SQLITE_OK ? SQLITE_MISUSE : result,
                                                    "cannot prepare: " + m_sql);
    }
    const int columns = sqlite3_column_count(m_statement);
    m_columns.reserve(static_cast<std::size_t>(columns));
    for (int index = 0; index < columns; ++index) {
        const char* name = sqlite3_column_name(m_statement, index);
        m_columns.emplace_back(name == nullptr ? "" : name);
    }
}

PreparedQuery::~PreparedQuery()
{
    sqlite3_finalize(m_statement);
}

PreparedQuery& PreparedQuery::reset()
{
    sqlite3_reset(m_statement);
    // A reset alone keeps the old bindings. Cleared, a parameter that is not bound again reads as
    // NULL rather than as the previous run's value.
    sqlite3_clear_bindings(m_statement);
    return *this;
}

PreparedQuery& PreparedQuery::bind(int position, std::uint64_t value)
{
    // A value above the signed 64-bit maximum throws TracedError before SQLite is called.
    check(sqlite3_bind_int64(m_statement, position, unsignedToSignedInt64(value)));
    return *this;
}

PreparedQuery& PreparedQuery::bind(int position, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement, position, value));
    return *this;
}

PreparedQuery& PreparedQuery::bind(int position, std::uint32_t value)
{
    // Bound as 64 bits because 4294967295 would become -1 in SQLite's 32-bit signed bind.
    check(sqlite3_bind_int64(m_statement, position, static_cast<sqlite3_int64>(value)));
    return *this;
}

PreparedQuery& PreparedQuery::bind(int position, std::uint8_t value)
{
    check(sqlite3_bind_int(m_statement, position, static_cast<int>(value)));
    return *this;
}

PreparedQuery& PreparedQuery::bind(int position, bool value)
{
    check(sqlite3_bind_int(m_statement, position, value ? 1 : 0));
    return *this;
}

PreparedQuery& PreparedQuery::bind(int position, const std::string& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so `value` need not outlive it.
    check(sqlite3_bind_text(m_statement, position, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

bool PreparedQuery::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // The connection's message belongs to this failure only until the statement is reset.
    const std::string message = sqlite3_errmsg(m_connection);
    // Without a reset SQLite may refuse new bindings on the statement.
    sqlite3_reset(m_statement);
    Poco::Data::SQLite::Utility::throwException(m_connection, result, message + " (" + m_sql + ")");
    return false;
}

void PreparedQuery::run()
{
    // Rows are discarded; stepping goes on because the statement is complete only at SQLITE_DONE.
    while (step()) {
    }
}

// Compares names exactly, case included, and takes the first of equal names. The readers by name
// repeat this search on each call, so a loop over many rows does better to look the Column up
// once.
PreparedQuery::Column PreparedQuery::column(std::string_view name) const
{
    for (std::size_t index = 0; index < m_columns.size(); ++index) {
        if (m_columns[index] == name) {
            return Column{static_cast<int>(index)};
        }
    }
    throwPreparedColumnError(name);
}

void PreparedQuery::throwColumnError(Column column) const
{
    // An index outside the result's columns throws std::out_of_range from at() instead.
    throwPreparedColumnError(m_columns.at(static_cast<std::size_t>(column.index)));
}

bool PreparedQuery::isNull(std::string_view column) const
{
    return isNull(this->column(column));
}

std::string PreparedQuery::readText(std::string_view column) const
{
    return readText(this->column(column));
}

std::uint64_t PreparedQuery::readUInt64(std::string_view column) const
{
    return readUInt64(this->column(column));
}

std::uint32_t PreparedQuery::readUInt32(std::string_view column) const
{
    return readUInt32(this->column(column));
}

std::uint8_t PreparedQuery::readUInt8(std::string_view column) const
{
    return readUInt8(this->column(column));
}

bool PreparedQuery::readBool(std::string_view column) const
{
    return readBool(this->column(column));
}

// The statement is used on one thread only, so a column is read through its value object: one
// pass through the connection's mutex per read instead of one for the type and more for the data.
sqlite3_value* PreparedQuery::columnValue(Column column) const
{
    return sqlite3_column_value(m_statement, column.index);
}

bool PreparedQuery::isNull(Column column) const
{
    return sqlite3_value_type(columnValue(column)) == SQLITE_NULL;
}

bool PreparedQuery::isInteger(Column column) const
{
    return sqlite3_value_type(columnValue(column)) == SQLITE_INTEGER;
}

bool PreparedQuery::isText(Column column) const
{
    return sqlite3_value_type(columnValue(column)) == SQLITE_TEXT;
}

// The view points into SQLite's memory and holds only until the next step or reset, or the end of
// the statement. Numbers are accepted and read as their text; NULL throws.
std::string_view PreparedQuery::readTextView(Column column) const
{
    sqlite3_value* value = columnValue(column);
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        throwColumnError(column);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    // A value that is not NULL gives no text when SQLite runs out of memory converting it.
    if (text == nullptr) {
        throwColumnError(column);
    }
    // Asked after the text was fetched, so the length is that of the converted UTF-8 form.
    return {text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

std::int64_t PreparedQuery::readInteger(Column column, std::int64_t lowest, std::int64_t highest) const
{
    sqlite3_value* value = columnValue(column);
    // The stored type counts, not what it could convert to: the text '5' and the real 5.0 both
    // throw, as does NULL.
    if (sqlite3_value_type(value) != SQLITE_INTEGER) {
        throwColumnError(column);
    }
    const std::int64_t number = sqlite3_value_int64(value);
    // Both bounds are allowed: for readUInt8, 0 and 255 pass while -1 and 256 throw.
    if (number < lowest || number > highest) {
        throwColumnError(column);
    }
    return number;
}

std::uint64_t PreparedQuery::readUInt64(Column column) const
{
    // The upper bound is the signed maximum, the same limit that bind() sets for unsigned values,
    // so whatever was bound can be read back.
    return static_cast<std::uint64_t>(readInteger(column, 0, std::numeric_limits<std::int64_t>::max()));
}

std::int64_t PreparedQuery::readInt64(Column column) const
{
    return readInteger(column, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

std::uint32_t PreparedQuery::readUInt32(Column column) const
{
    return static_cast<std::uint32_t>(readInteger(column, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::uint8_t PreparedQuery::readUInt8(Column column) const
{
    return static_cast<std::uint8_t>(readInteger(column, 0, std::numeric_limits<std::uint8_t>::max()));
}

bool PreparedQuery::readBool(Column column) const
{
    // The full range is admitted so that any integer but 0 counts as true, 2 and -1 included.
    return readInteger(column, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()) != 0;
}

void PreparedQuery::check(int result) const
{
    if (result != SQLITE_OK) {
        Poco::Data::SQLite::Utility::throwException(m_connection, result, m_sql);
    }
}

}  // namespace tolvan::sql_fundamentals::internals
