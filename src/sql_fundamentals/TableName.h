#pragma once

#include "sql_fundamentals/internals/SchemaName.h"

#include <string>

namespace tolvan::sql_fundamentals {

// The name of a table: the given text trimmed of white space, never empty.
class TableName : public internals::SchemaName {
public:
    explicit TableName(const std::string& text);
};

}  // namespace tolvan::sql_fundamentals
