#pragma once

#include "fundamentals/EnumTraits.h"

#include <iosfwd>

namespace tolvan::sql_fundamentals {

// What preparing a versioned database file at start-up did. Formats as its number only.
enum class DbInitializationResult : int {
    Created = 0,    // no file existed; an empty database was created
    Upgraded = 1,   // the file was sound and older; upgrade steps ran
    UpToDate = 2,   // the file was sound and current
    Recreated = 3,  // the file could not be used; an empty database took its place
};

}  // namespace tolvan::sql_fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::sql_fundamentals::DbInitializationResult> {
    static constexpr std::string_view typeName = "DbInitializationResult";
};

namespace tolvan::sql_fundamentals {

std::ostream& operator<<(std::ostream& stream, const DbInitializationResult& result);

}  // namespace tolvan::sql_fundamentals
