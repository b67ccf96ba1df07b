#pragma once

#include "sql_fundamentals/internals/SchemaName.h"

#include <string>

namespace tolvan::sql_fundamentals {

// The name of a view: the given text trimmed of white space, never empty.
class ViewName : public internals::SchemaName {
public:
    explicit ViewName(const std::string& text);
};

}  // namespace tolvan::sql_fundamentals
