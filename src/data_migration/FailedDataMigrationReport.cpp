/*
 * Fills the three values a failed migration has into the base type's long argument list and leaves
 * the others empty.
 */
#include "data_migration/FailedDataMigrationReport.h"

#include <utility>

namespace tolvan::data_migration {

const std::string FailedDataMigrationReport::subtypeText = "failed_data_migration";

// The base tells its arguments apart by position: the exception text is sixth, the error message
// eighth, the old version ninth.
FailedDataMigrationReport::FailedDataMigrationReport(std::string exceptionText, std::string errorMessage,
                                                     std::string migratedFrom)
    : ClientSelfUpdateFailedType(subtypeText, fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt,
                                 fundamentals::nullOpt, std::move(exceptionText), fundamentals::nullOpt,
                                 std::move(errorMessage), std::move(migratedFrom), fundamentals::nullOpt,
                                 fundamentals::nullOpt)
{
}

}  // namespace tolvan::data_migration
