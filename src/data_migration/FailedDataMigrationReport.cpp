#include "data_migration/FailedDataMigrationReport.h"

namespace tolvan::data_migration {

namespace {

problem_reports::ClientSelfUpdateFailedType::Values
failedDataMigrationValues(const std::string& what, const std::string& reason, const std::string& version)
{
    problem_reports::ClientSelfUpdateFailedType::Values values;
    values.exceptionMessage = what;
    values.errorMessage = reason;
    values.migratedFrom = version;
    return values;
}

}  // namespace

FailedDataMigrationReport::FailedDataMigrationReport(const std::string& what, const std::string& reason,
                                                     const std::string& version)
    : ClientSelfUpdateFailedType("failed_data_migration", failedDataMigrationValues(what, reason, version))
{
}

}  // namespace tolvan::data_migration
