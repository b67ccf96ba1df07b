#pragma once

#include "sql_fundamentals/DatabaseStatement.h"

#include <string>

namespace tolvan::sql_fundamentals {

// A statement that reads: SQL text is appended with operator>>.
class ReadStatement : public DatabaseStatement {
public:
    using DatabaseStatement::DatabaseStatement;

    ReadStatement& operator>>(const std::string& sql);
    ReadStatement& operator>>(const char* sql);
};

}  // namespace tolvan::sql_fundamentals
