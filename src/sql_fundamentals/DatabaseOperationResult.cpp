/*
 * Sorts operation results by comparing their numbers against ranges, so the order of the
 * enumerators carries meaning.
 */
#include "sql_fundamentals/DatabaseOperationResult.h"

#include <ostream>

namespace tolvan::sql_fundamentals {
namespace {

// The number of a valid result; a value outside the enumeration is a programming error.
unsigned checkedValue(DatabaseOperationResult result)
{
    return fundamentals::enum_traits::toWeakChecked(result);
}

}  // namespace

bool isSuccess(DatabaseOperationResult result)
{
    // Retrieved (5) is the last success, so MissingEntity (6) fails; a success numbered above it
    // would count as failure.
    return checkedValue(result) <= static_cast<unsigned>(DatabaseOperationResult::Retrieved);
}

bool isFailure(DatabaseOperationResult result)
{
    return !isSuccess(result);
}

bool isModified(DatabaseOperationResult result)
{
    const unsigned value = checkedValue(result);
    // Covers 2 to 4 only: AlreadyUpToDate (1) and Retrieved (5) succeed without modifying.
    return value >= static_cast<unsigned>(DatabaseOperationResult::Inserted) &&
           value <= static_cast<unsigned>(DatabaseOperationResult::Removed);
}

std::ostream& operator<<(std::ostream& stream, DatabaseOperationResult result)
{
    return fundamentals::enum_traits::writeTo(stream, result);
}

}  // namespace tolvan::sql_fundamentals
