#pragma once

#include "problem_reports/ClientSelfUpdateFailedType.h"

#include <string>

namespace tolvan::data_migration {

// The problem report of a failed data migration: subtype "failed_data_migration" with the error's
// text as "cpp_exception", the reason as "cpp_error_message" and the version migrated from as
// "migrated_from".
class FailedDataMigrationReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    FailedDataMigrationReport(const std::string& what, const std::string& reason, const std::string& version);
};

}  // namespace tolvan::data_migration
