#pragma once

#include "problem_reports/ClientSelfUpdateFailedType.h"

#include <string>

namespace tolvan::data_migration {

// The problem report of a failed migration: "client_self_update_failed" of subtype
// "failed_data_migration" with "cpp_exception", "cpp_error_message" and "migrated_from" and none
// of the type's other values.
class FailedDataMigrationReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    static const std::string subtypeText;

    FailedDataMigrationReport(std::string exceptionText, std::string errorMessage, std::string migratedFrom);
};

}  // namespace tolvan::data_migration
