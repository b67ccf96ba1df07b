/*
 * Builds the message before the TracedError base is constructed, so both constructors give the
 * same form: object "Orders" and reason "Bad." read "SQL structure problem with Orders. Bad."
 */
#include "sql_fundamentals/SqlStructureError.h"

namespace tolvan::sql_fundamentals {
namespace {

std::string structureMessage(const std::string& object, const std::string& reason)
{
    return "SQL structure problem with " + object + ". " + reason;
}

}  // namespace

SqlStructureError::SqlStructureError(const std::string& object, const std::string& reason)
    : TracedError(structureMessage(object, reason))
{
}

SqlStructureError::SqlStructureError(const std::string& object, const std::string& reason, const std::exception& root)
    : TracedError(structureMessage(object, reason), root)
{
}

}  // namespace tolvan::sql_fundamentals
