#include "sql_fundamentals/DatabaseStatement.h"

#include "sql_fundamentals/DatabaseSession.h"

namespace tolvan::sql_fundamentals {

DatabaseStatement::DatabaseStatement(DatabaseSession& session) : Poco::Data::Statement(session), m_session(session) {}

DatabaseStatement::~DatabaseStatement() = default;

Poco::Data::RecordSet DatabaseStatement::records() const
{
    return Poco::Data::RecordSet(static_cast<const Poco::Data::Statement&>(*this));
}

}  // namespace tolvan::sql_fundamentals
