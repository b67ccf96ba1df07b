/*
 * Both operators append SQL text and return the same statement, so that further pieces can be
 * chained.
 */
#include "sql_fundamentals/WriteStatement.h"

namespace tolvan::sql_fundamentals {

WriteStatement& WriteStatement::operator<<(const std::string& sql)
{
    appendSql(sql);
    return *this;
}

WriteStatement& WriteStatement::operator<<(const char* sql)
{
    appendSql(sql);
    return *this;
}

}  // namespace tolvan::sql_fundamentals
