#pragma once

#include "sql_fundamentals/DatabaseIntegrityStatus.h"

#include <string>
#include <vector>

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// The result of one integrity check: no errors for Healthy and Unknown, one for Error,
// CorruptedImage and UnexpectedError, one per violating row for ForeignKeyConstraintError.
struct IntegrityCheckResult {
    DatabaseIntegrityStatus status;
    std::vector<std::string> errors;

    friend bool operator==(const IntegrityCheckResult&, const IntegrityCheckResult&) = default;
};

// The checks never throw for a failing check: a failure to run one is its result, except a
// database that cannot be reached (isDatabaseUnavailable), which says nothing about its content
// and is thrown on. No write lock is taken. `databaseName` names the database in log lines.
IntegrityCheckResult databaseIntegrityStatus(const std::string& databaseName, DatabaseSession& session);
// Unknown while foreign keys are switched off on the session.
IntegrityCheckResult foreignKeysIntegrityStatus(DatabaseSession& session);
// The integrity check and, when it finds nothing, the foreign-key check.
IntegrityCheckResult fullIntegrityStatus(DatabaseSession& session);

}  // namespace tolvan::sql_fundamentals
