/*
 * Passes each piece of SQL to appendSql and returns the same statement, so that pieces chain.
 */
#include "sql_fundamentals/ReadStatement.h"

namespace tolvan::sql_fundamentals {

ReadStatement& ReadStatement::operator>>(const std::string& sql)
{
    appendSql(sql);
    return *this;
}

ReadStatement& ReadStatement::operator>>(const char* sql)
{
    appendSql(sql);
    return *this;
}

}  // namespace tolvan::sql_fundamentals
