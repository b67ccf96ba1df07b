#include "data_migration/FailedDataMigrationReport.h"

#include <utility>

namespace tolvan::data_migration {

namespace {

problem_reports::ClientSelfUpdateFailedType::Values
failedDataMigrationValues(std::string exceptionText, std::string errorMessage, std::string migratedFrom)
{
    problem_reports::ClientSelfUpdateFailedType::Values values;
    values.exceptionMessage = std::move(exceptionText);
    values.errorMessage = std::move(errorMessage);
    values.migratedFrom = std::move(migratedFrom);
    return values;
}

}  // namespace

const std::string FailedDataMigrationReport::subtype = "failed_data_migration";

FailedDataMigrationReport::FailedDataMigrationReport(std::string exceptionText, std::string errorMessage,
                                                     std::string migratedFrom)
    : ClientSelfUpdateFailedType(subtype, failedDataMigrationValues(std::move(exceptionText), std::move(errorMessage),
                                                                    std::move(migratedFrom)))
{
}

}  // namespace tolvan::data_migration
