#include "sql_fundamentals/internals/StatementCache.h"

#include <Poco/Data/SQLite/Binder.h>
#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace tolvan::sql_fundamentals::internals {
namespace {

// Enough for every statement text of the client; a session that makes more (texts with values
// written into them) starts over rather than growing without bound.
constexpr std::size_t mostCachedStatements = 256;

// Binds texts without a copy: a statement of the cache runs while the values it was given still
// live, and its texts are cleared from it again before they go (DatabaseStatement).
class StatementCacheBinder : public Poco::Data::SQLite::Binder {
public:
    explicit StatementCacheBinder(sqlite3_stmt* statement)
        : Poco::Data::SQLite::Binder(statement), m_statement(statement)
    {
    }

    using Poco::Data::SQLite::Binder::bind;

    void bind(std::size_t pos, const std::string& val, Direction) override
    {
        const int result = sqlite3_bind_text(m_statement, static_cast<int>(pos), val.data(),
                                             static_cast<int>(val.size()), SQLITE_STATIC);
        if (result != SQLITE_OK) {
            Poco::Data::SQLite::Utility::throwException(sqlite3_db_handle(m_statement), result);
        }
    }

private:
    sqlite3_stmt* m_statement;
};

}  // namespace

StatementCache::~StatementCache()
{
    clear();
}

void StatementCache::clear()
{
    clearStatements();
    m_queries.clear();
}

void StatementCache::clearStatements()
{
    m_last = nullptr;
    for (const auto& [sql, prepared] : m_statements) {
        sqlite3_finalize(prepared.statement);
    }
    m_statements.clear();
}

PreparedQuery& StatementCache::query(DatabaseSession& session, sqlite3* connection, const std::string& sql)
{
    if (connection != m_connection) {
        clear();
        m_connection = connection;
    }
    auto found = m_queries.find(sql);
    if (found == m_queries.end()) {
        found = m_queries.emplace(sql, std::make_unique<PreparedQuery>(session, sql)).first;
    }
    return found->second->reset();
}

StatementCache::Prepared* StatementCache::find(sqlite3* connection, std::string_view sql)
{
    if (connection != m_connection) {
        clear();
        m_connection = connection;
    }
    // Stores of one kind come one after another: the last text is compared before any hash is made.
    if (m_last != nullptr && m_last->first == sql) {
        return m_last->second.statement == nullptr ? nullptr : &m_last->second;
    }
    if (const auto found = m_statements.find(sql); found != m_statements.end()) {
        m_last = &*found;
        return found->second.statement == nullptr ? nullptr : &found->second;
    }
    if (connection == nullptr) {
        return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int compiled = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
    if (compiled != SQLITE_OK) {
        sqlite3_finalize(statement);
        // A busy or locked file has had its round of reattempts in the busy handler while this
        // text was compiled: handing it to the general path would compile it, and wait out the
        // session's time-out, a second time.
        const int primary = compiled & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            Poco::Data::SQLite::Utility::throwException(connection, compiled);
        }
        return nullptr;
    }
    const bool single = statement != nullptr && std::all_of(tail, sql.data() + sql.size(), [](char c) {
                            return std::isspace(static_cast<unsigned char>(c)) != 0 || c == ';';
                        });
    if (!single || sqlite3_column_count(statement) != 0) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    if (m_statements.size() >= mostCachedStatements) {
        // The queries stay: one may be in use while this statement runs.
        clearStatements();
    }
    Prepared prepared;
    if (statement != nullptr) {
        prepared = {statement, new StatementCacheBinder(statement)};
    }
    m_last = &*m_statements.emplace(std::string(sql), std::move(prepared)).first;
    return m_last->second.statement == nullptr ? nullptr : &m_last->second;
}

}  // namespace tolvan::sql_fundamentals::internals
