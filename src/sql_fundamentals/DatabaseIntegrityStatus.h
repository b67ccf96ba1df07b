#pragma once

#include "fundamentals/EnumTraits.h"

#include <iosfwd>

namespace tolvan::sql_fundamentals {

// The outcome of an integrity check of a database file.
enum class DatabaseIntegrityStatus : int {
    Unknown = 0,  // the check cannot be made (foreign keys are switched off)
    Healthy = 1,
    CorruptedImage = 2,
    Error = 3,
    UnexpectedError = 4,
    ForeignKeyConstraintError = 5,
};

}  // namespace tolvan::sql_fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::sql_fundamentals::DatabaseIntegrityStatus>
    : ValueNameTable<tolvan::sql_fundamentals::DatabaseIntegrityStatus> {
    using Status = tolvan::sql_fundamentals::DatabaseIntegrityStatus;
    static constexpr std::string_view typeName = "DatabaseIntegrityStatus";
    static constexpr ValueName<Status> valueNames[] = {
        {Status::Unknown, "Unknown"},
        {Status::Healthy, "Healthy"},
        {Status::CorruptedImage, "CorruptedImage"},
        {Status::Error, "Error"},
        {Status::UnexpectedError, "UnexpectedError"},
        {Status::ForeignKeyConstraintError, "ForeignKeyConstraintError"},
    };
};

namespace tolvan::sql_fundamentals {

// The value name.
std::ostream& operator<<(std::ostream& stream, const DatabaseIntegrityStatus& status);

}  // namespace tolvan::sql_fundamentals
