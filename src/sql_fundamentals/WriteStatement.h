#pragma once

#include "sql_fundamentals/DatabaseStatement.h"

#include <string>

namespace tolvan::sql_fundamentals {

// A statement that writes: SQL text is appended with operator<<. The caller holds the write lock (a
// stream, an entry operation or a DatabaseSessionLockGuard) around a store of several statements;
// one that changes rows without it begins as the file's writer (DatabaseStatement).
class WriteStatement : public DatabaseStatement {
public:
    explicit WriteStatement(DatabaseSession& session) : DatabaseStatement(session) { markAsWrite(); }

    WriteStatement& operator<<(const std::string& sql);
    WriteStatement& operator<<(const char* sql);
};

}  // namespace tolvan::sql_fundamentals
