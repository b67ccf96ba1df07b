#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// One statement stepped on the session's connection itself, for the reads of a whole library: each
// row's columns are read straight into the caller's values, without a record set between. Binds
// by position from 1; a failure throws the database layer's SQLite exception. Used on the
// session's thread within one scope.
class SqliteRows {
public:
    SqliteRows(sql_fundamentals::DatabaseSession& session, const char* sql);
    SqliteRows(const SqliteRows&) = delete;
    SqliteRows& operator=(const SqliteRows&) = delete;
    ~SqliteRows();

    void bind(int position, std::uint64_t value);
    // The text must outlive the stepping.
    void bind(int position, const std::string& text);

    // Moves to the next row; false after the last.
    bool next();

    // The storage class SQLite holds the column's value in, before any conversion.
    enum class Storage { Integer, Real, Text, Blob, Null };
    Storage storage(int column) const;

    bool isNull(int column) const;
    std::string text(int column) const;
    // The text of the column's value, valid until the next step.
    std::string_view textView(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;

private:
    sqlite3* m_connection;
    sqlite3_stmt* m_statement = nullptr;
    const char* m_sql;
};

}  // namespace tolvan::user_library::internals
