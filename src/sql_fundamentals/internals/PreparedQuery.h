#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::sql_fundamentals::internals {

// One SQL statement compiled once on a session's connection and run many times, for stores that
// write or read rows by the thousand, where building a library statement per row would cost more
// than the rows themselves. Values are bound by position (from 1); `step` runs the statement up to
// its next row. Failures of the database library are thrown as its own exceptions (Poco's SQLite
// connector exceptions), as its statements throw them. Column reads fail with
// GeneralDatabaseError "Reading from column '<name>' failed." for a missing column, a NULL value
// or a number out of the type's range. Used on the session's thread; never outlives the session.
class PreparedQuery {
public:
    // A column of the statement's rows, looked up by name once and then read on every row without
    // comparing names again.
    struct Column {
        int index = 0;
    };

    PreparedQuery(DatabaseSession& session, std::string sql);
    PreparedQuery(const PreparedQuery&) = delete;
    PreparedQuery& operator=(const PreparedQuery&) = delete;
    ~PreparedQuery();

    const std::string& sql() const { return m_sql; }

    // How many rows the caller found in the query's last run, as it noted them: a read of whole
    // tables reserves that much room for the next run's rows instead of first copying them aside
    // to count them. Zero before the first note.
    std::size_t rowsOfLastRun() const { return m_rowsOfLastRun; }
    void noteRowsOfRun(std::size_t rows) { m_rowsOfLastRun = rows; }

    // Resets the statement and clears its values, for the next run.
    PreparedQuery& reset();
    PreparedQuery& bind(int position, std::uint64_t value);
    PreparedQuery& bind(int position, std::int64_t value);
    PreparedQuery& bind(int position, std::uint32_t value);
    PreparedQuery& bind(int position, std::uint8_t value);
    PreparedQuery& bind(int position, bool value);
    PreparedQuery& bind(int position, const std::string& value);

    // True when a row is at hand, false when the statement has finished.
    bool step();
    // Steps to the end, ignoring any rows.
    void run();

    // The statement's column of that name; throws the column read error when it has none.
    Column column(std::string_view name) const;

    // The current row's column of that name.
    std::string readText(std::string_view column) const;
    std::uint64_t readUInt64(std::string_view column) const;
    std::uint32_t readUInt32(std::string_view column) const;
    std::uint8_t readUInt8(std::string_view column) const;
    bool readBool(std::string_view column) const;
    bool isNull(std::string_view column) const;

    // The same reads of a column looked up before. The text view stays valid until the next step,
    // reset or read of that column.
    std::string_view readTextView(Column column) const;
    std::string readText(Column column) const { return std::string(readTextView(column)); }
    std::uint64_t readUInt64(Column column) const;
    std::int64_t readInt64(Column column) const;
    std::uint32_t readUInt32(Column column) const;
    std::uint8_t readUInt8(Column column) const;
    bool readBool(Column column) const;
    bool isNull(Column column) const;
    // Whether the current row's value is stored as an integer.
    bool isInteger(Column column) const;
    // Whether the current row's value is stored as text.
    bool isText(Column column) const;

private:
    sqlite3_value* columnValue(Column column) const;
    std::int64_t readInteger(Column column, std::int64_t lowest, std::int64_t highest) const;
    [[noreturn]] void throwColumnError(Column column) const;
    void check(int result) const;

    std::string m_sql;
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::vector<std::string> m_columns;
    std::size_t m_rowsOfLastRun = 0;
};

// Resets a query when it goes, so that a query kept for the next use holds no read of the file
// open in between, whichever way its reading ended.
class QueryResetGuard {
public:
    explicit QueryResetGuard(PreparedQuery& query) : m_query(query) {}
    QueryResetGuard(const QueryResetGuard&) = delete;
    QueryResetGuard& operator=(const QueryResetGuard&) = delete;
    ~QueryResetGuard() { m_query.reset(); }

private:
    PreparedQuery& m_query;
};

}  // namespace tolvan::sql_fundamentals::internals
