#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/ToString.h"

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

}  // namespace tolvan::sql_fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::sql_fundamentals::DatabaseOperationResult>
    : ValueNameTable<tolvan::sql_fundamentals::DatabaseOperationResult> {
    using Result = tolvan::sql_fundamentals::DatabaseOperationResult;
    static constexpr std::string_view typeName = "DatabaseOperationResult";
    static constexpr ValueName<Result> valueNames[] = {
        {Result::None, "None"},
        {Result::AlreadyUpToDate, "AlreadyUpToDate"},
        {Result::Inserted, "Inserted"},
        {Result::Updated, "Updated"},
        {Result::Removed, "Removed"},
        {Result::Retrieved, "Retrieved"},
        {Result::MissingEntity, "MissingEntity"},
        {Result::NoRecordsModified, "NoRecordsModified"},
        {Result::InvalidData, "InvalidData"},
    };
};

namespace tolvan::sql_fundamentals {

// Each of these throws std::logic_error for a value outside the enumeration.
bool isSuccess(DatabaseOperationResult result);
bool isFailure(DatabaseOperationResult result);
bool isModified(DatabaseOperationResult result);
// The text form (string_algorithms::toString).
std::ostream& operator<<(std::ostream& stream, DatabaseOperationResult result);

}  // namespace tolvan::sql_fundamentals
