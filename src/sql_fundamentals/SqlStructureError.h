#pragma once

#include "error_handling/TracedError.h"

#include <string>

namespace tolvan::sql_fundamentals {

// A schema value that cannot exist: an empty name, a nullable primary key, a repeated column.
// The message is "SQL structure problem with <object>. <reason>".
class SqlStructureError : public error_handling::TracedError {
public:
    SqlStructureError(const std::string& object, const std::string& reason);
    SqlStructureError(const std::string& object, const std::string& reason, const std::exception& root);
};

}  // namespace tolvan::sql_fundamentals
