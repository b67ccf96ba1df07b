/*
 * Streams a schema name as its bare text, neither quoted nor escaped for SQL.
 */
#include "sql_fundamentals/internals/SchemaName.h"

#include <ostream>

namespace tolvan::sql_fundamentals::internals {

std::ostream& operator<<(std::ostream& stream, const SchemaName& name)
{
    return stream << name.str();
}

}  // namespace tolvan::sql_fundamentals::internals
