#pragma once

#include "sql_fundamentals/internals/SchemaName.h"

#include <string>

namespace tolvan::sql_fundamentals {

// The name of a column: the given text trimmed of white space, never empty.
class ColumnName : public internals::SchemaName {
public:
    explicit ColumnName(const std::string& text);
};

}  // namespace tolvan::sql_fundamentals
