#include "sql_fundamentals/DatabaseStatement.h"

#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/internals/StatementCache.h"

#include <Poco/Data/SQLite/Binder.h>
#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

namespace tolvan::sql_fundamentals {

DatabaseStatement::DatabaseStatement(DatabaseSession& session) : Poco::Data::Statement(session), m_session(session) {}

DatabaseStatement::~DatabaseStatement() = default;

Poco::Data::RecordSet DatabaseStatement::records() const
{
    return Poco::Data::RecordSet(static_cast<const Poco::Data::Statement&>(*this));
}

DatabaseStatement &DatabaseStatement::operator,(Poco::Data::AbstractBinding::Ptr binding)
{
    m_bindings.push_back(binding);
    Poco::Data::Statement::operator,(binding);
    return *this;
}

DatabaseStatement &DatabaseStatement::operator,(Manipulator manipulator)
{
    if (manipulator != &Poco::Data::Keywords::now || !executePrepared()) {
        Poco::Data::Statement::operator,(manipulator);
    }
    return *this;
}

bool DatabaseStatement::executePrepared()
{
    if (!extractions().empty()) {
        return false;
    }
    std::size_t columns = 0;
    for (const auto& binding : m_bindings) {
        if (binding->numOfRowsHandled() != 1) {
            return false;
        }
        columns += binding->numOfColumnsHandled();
    }
    sqlite3* connection = Poco::Data::SQLite::Utility::dbHandle(m_session);
    sqlite3_stmt* statement = m_session.preparedStatements().find(connection, toString());
    if (statement == nullptr || static_cast<std::size_t>(sqlite3_bind_parameter_count(statement)) != columns) {
        return false;
    }
    // Whatever happens, the statement goes back to the cache reset and without values.
    struct Release {
        sqlite3_stmt* statement;
        ~Release()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } release{statement};
    Poco::Data::AbstractBinder::Ptr binder(new Poco::Data::SQLite::Binder(statement));
    std::size_t position = 1;
    for (auto& binding : m_bindings) {
        binding->setBinder(binder);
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
