#include "sql_fundamentals/DatabaseOperationResult.h"

#include <array>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace tolvan::sql_fundamentals {
namespace {

constexpr std::array<std::string_view, 9> resultNames{"None",          "AlreadyUpToDate",   "Inserted",
                                                      "Updated",       "Removed",           "Retrieved",
                                                      "MissingEntity", "NoRecordsModified", "InvalidData"};

// The number of a valid result; a value outside the enumeration is a programming error.
unsigned checkedValue(DatabaseOperationResult result)
{
    const auto value = static_cast<unsigned>(result);
    if (value >= resultNames.size()) {
        throw std::logic_error("Unrecognised conversion of the strong enumeration type DatabaseOperationResult(" +
                               std::to_string(value) + ") to its weak type mapping.");
    }
    return value;
}

}  // namespace

bool isSuccess(DatabaseOperationResult result)
{
    return checkedValue(result) <= static_cast<unsigned>(DatabaseOperationResult::Retrieved);
}

bool isFailure(DatabaseOperationResult result)
{
    return !isSuccess(result);
}

bool isModified(DatabaseOperationResult result)
{
    const unsigned value = checkedValue(result);
    return value >= static_cast<unsigned>(DatabaseOperationResult::Inserted) &&
           value <= static_cast<unsigned>(DatabaseOperationResult::Removed);
}

std::ostream& operator<<(std::ostream& stream, DatabaseOperationResult result)
{
    return stream << fundamentals::string_algorithms::toString(result);
}

}  // namespace tolvan::sql_fundamentals

namespace tolvan::fundamentals::string_algorithms {

std::string toString(sql_fundamentals::DatabaseOperationResult result)
{
    return std::string(sql_fundamentals::resultNames[sql_fundamentals::checkedValue(result)]);
}

}  // namespace tolvan::fundamentals::string_algorithms
