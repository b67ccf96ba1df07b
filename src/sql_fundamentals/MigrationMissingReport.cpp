#include "sql_fundamentals/MigrationMissingReport.h"

namespace tolvan::sql_fundamentals {

MigrationMissingReport::MigrationMissingReport(const std::string& migrationName)
    : ClientSelfUpdateFailedType("migration_missing", fundamentals::nullOpt, fundamentals::nullOpt, migrationName,
                                 fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                 fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                 fundamentals::nullOpt)
{
}

}  // namespace tolvan::sql_fundamentals
