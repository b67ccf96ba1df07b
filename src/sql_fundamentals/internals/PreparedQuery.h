#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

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
    PreparedQuery(DatabaseSession& session, std::string sql);
    PreparedQuery(const PreparedQuery&) = delete;
    PreparedQuery& operator=(const PreparedQuery&) = delete;
    ~PreparedQuery();

    const std::string& sql() const { return m_sql; }

    // Resets the statement and clears its values, for the next run.
    PreparedQuery& reset();
    PreparedQuery& bind(int position, std::uint64_t value);
    PreparedQuery& bind(int position, std::uint32_t value);
    PreparedQuery& bind(int position, std::uint8_t value);
    PreparedQuery& bind(int position, bool value);
    PreparedQuery& bind(int position, const std::string& value);

    // True when a row is at hand, false when the statement has finished.
    bool step();
    // Steps to the end, ignoring any rows.
    void run();

    // The current row's column of that name.
    std::string readText(std::string_view column) const;
    std::uint64_t readUInt64(std::string_view column) const;
    std::uint32_t readUInt32(std::string_view column) const;
    std::uint8_t readUInt8(std::string_view column) const;
    bool readBool(std::string_view column) const;
    bool isNull(std::string_view column) const;

private:
    int columnIndex(std::string_view column) const;
    std::int64_t readInteger(std::string_view column, std::int64_t lowest, std::int64_t highest) const;
    void check(int result) const;

    std::string m_sql;
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::vector<std::string> m_columns;
};

}  // namespace tolvan::sql_fundamentals::internals
