#include "sql_fundamentals/MigrationMissingReport.h"

namespace tolvan::sql_fundamentals {

MigrationMissingReport::MigrationMissingReport(const std::string& migrationName)
    : ProblemReport("client_self_update_failed", {{"subtype", "migration_missing"}, {"context", migrationName}})
{
}

}  // namespace tolvan::sql_fundamentals
