#pragma once

#include "problem_reports/ClientSelfUpdateFailedType.h"

#include <string>

namespace tolvan::sql_fundamentals {

// The report that a data migration which should already have run has not: a
// "client_self_update_failed" report of subtype "migration_missing" whose context names the migration.
class MigrationMissingReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    explicit MigrationMissingReport(const std::string& migrationName);
};

}  // namespace tolvan::sql_fundamentals
