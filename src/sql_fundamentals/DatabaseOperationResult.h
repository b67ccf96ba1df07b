#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

namespace tolvan::sql_fundamentals {

// The outcome of an entity operation. Values 0 to 5 are successes, 2 to 4 modified the database,
// 6 to 8 are expected failures that a stream throws unless the caller declared them acceptable.
enum class DatabaseOperationResult : std::uint8_t {
    None = 0,
    AlreadyUpToDate = 1,
    Inserted = 2,
    Updated = 3,
    Removed = 4,
    Retrieved = 5,
    MissingEntity = 6,
    NoRecordsModified = 7,
    InvalidData = 8,
};

// A result with the message that explains a failure (empty on success).
using DatabaseOperationOutcome = std::pair<DatabaseOperationResult, std::string>;

// Each of these throws std::logic_error for a value outside the enumeration.
bool isSuccess(DatabaseOperationResult result);
bool isFailure(DatabaseOperationResult result);
bool isModified(DatabaseOperationResult result);
std::ostream& operator<<(std::ostream& stream, DatabaseOperationResult result);

}  // namespace tolvan::sql_fundamentals

namespace tolvan::fundamentals::string_algorithms {

// The value's name; throws std::logic_error for a value outside the enumeration.
std::string toString(sql_fundamentals::DatabaseOperationResult result);

}  // namespace tolvan::fundamentals::string_algorithms
