#include "sql_fundamentals/DatabaseStatement.h"

#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/internals/StatementCache.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

namespace tolvan::sql_fundamentals {

DatabaseStatement::DatabaseStatement(DatabaseSession& session) : m_session(session) {}

DatabaseStatement::~DatabaseStatement() = default;

void DatabaseStatement::appendSql(const std::string& text)
{
    if (m_poco) {
        *m_poco << text;
    } else {
        m_sql += text;
    }
}

void DatabaseStatement::appendSql(const char* text)
{
    if (m_poco) {
        *m_poco << text;
    } else {
        m_sql += text;
    }
}

Poco::Data::Statement& DatabaseStatement::pocoStatement() const
{
    if (!m_poco) {
        auto statement = std::make_unique<Poco::Data::Statement>(m_session);
        *statement << m_sql;
        for (const auto& binding : m_bindings) {
            statement->operator,(binding);
        }
        m_poco = std::move(statement);
    }
    return *m_poco;
}

Poco::Data::RecordSet DatabaseStatement::records() const
{
    return Poco::Data::RecordSet(pocoStatement());
}

DatabaseStatement &DatabaseStatement::operator,(Poco::Data::AbstractBinding::Ptr binding)
{
    if (m_poco) {
        m_poco->operator,(std::move(binding));
    } else {
        if (m_bindings.empty()) {
            // Room for the values of most statements at once.
            m_bindings.reserve(8);
        }
        m_bindings.push_back(std::move(binding));
    }
    return *this;
}

DatabaseStatement &DatabaseStatement::operator,(Manipulator manipulator)
{
    if (m_poco || manipulator != &Poco::Data::Keywords::now || !executePrepared()) {
        pocoStatement().operator,(manipulator);
    }
    return *this;
}

bool DatabaseStatement::executePrepared()
{
    std::size_t columns = 0;
    for (const auto& binding : m_bindings) {
        if (binding->numOfRowsHandled() != 1) {
            return false;
        }
        columns += binding->numOfColumnsHandled();
    }
    sqlite3* connection = Poco::Data::SQLite::Utility::dbHandle(m_session);
    const auto* prepared = m_session.preparedStatements().find(connection, m_sql);
    if (prepared == nullptr || static_cast<std::size_t>(sqlite3_bind_parameter_count(prepared->statement)) != columns) {
        return false;
    }
    sqlite3_stmt* statement = prepared->statement;
    // Whatever happens, the statement goes back to the cache reset. The values stay bound: the
    // next run binds every parameter again, and SQLite reuses the memory of its copies.
    struct Release {
        sqlite3_stmt* statement;
        ~Release() { sqlite3_reset(statement); }
    } release{statement};
    std::size_t position = 1;
    for (auto& binding : m_bindings) {
        binding->setBinder(prepared->binder);
        binding->reset();
        binding->bind(position);
        position += binding->numOfColumnsHandled();
    }
    int result = SQLITE_ROW;
    while (result == SQLITE_ROW) {
        result = sqlite3_step(statement);
    }
    if (result != SQLITE_DONE) {
        Poco::Data::SQLite::Utility::throwException(connection, result,
                                                    "Iterator Error: trying to check if there is a next value");
    }
    return true;
}

}  // namespace tolvan::sql_fundamentals
