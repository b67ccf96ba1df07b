#pragma once

#include "sql_fundamentals/DatabaseStatement.h"

#include <string>

namespace tolvan::sql_fundamentals {

// A statement that writes: SQL text is appended with operator<<. It does not take the write lock;
// the caller holds it (a stream, an entry operation or a DatabaseSessionLockGuard).
class WriteStatement : public DatabaseStatement {
public:
    using DatabaseStatement::DatabaseStatement;

    WriteStatement& operator<<(const std::string& sql);
    WriteStatement& operator<<(const char* sql);
};

}  // namespace tolvan::sql_fundamentals
