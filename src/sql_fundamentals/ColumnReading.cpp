/*
 * Builds the read failure for the readColumn templates here, so their header needs no
 * DatabaseErrors.h; the Poco exception stays on as root.
 */
#include "sql_fundamentals/ColumnReading.h"

#include "sql_fundamentals/DatabaseErrors.h"

namespace tolvan::sql_fundamentals::internals {

void throwColumnReadError(std::string_view kind, const std::string& column, const Poco::Exception& error)
{
    throw GeneralDatabaseError(std::string(kind) + " from column '" + column + "' failed.", error);
}

}  // namespace tolvan::sql_fundamentals::internals
