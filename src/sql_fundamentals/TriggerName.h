#pragma once

#include "sql_fundamentals/internals/SchemaName.h"

#include <string>

namespace tolvan::sql_fundamentals {

// The name of a trigger: the given text trimmed of white space, never empty.
class TriggerName : public internals::SchemaName {
public:
    explicit TriggerName(const std::string& text);
};

}  // namespace tolvan::sql_fundamentals
