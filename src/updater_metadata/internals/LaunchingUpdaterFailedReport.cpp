#include "updater_metadata/internals/LaunchingUpdaterFailedReport.h"

namespace tolvan::updater_metadata::internals {

namespace {

problem_reports::ClientSelfUpdateFailedType::Values launchingUpdaterFailedValues(const std::string& errorText,
                                                                                 const std::string& failureReason)
{
    problem_reports::ClientSelfUpdateFailedType::Values values;
    values.problematicPath = errorText;
    values.failureReason = failureReason;
    return values;
}

}  // namespace

LaunchingUpdaterFailedReport::LaunchingUpdaterFailedReport(const std::string& errorText,
                                                           const std::string& failureReason)
    : ClientSelfUpdateFailedType("launching_updater_failed", launchingUpdaterFailedValues(errorText, failureReason))
{
}

}  // namespace tolvan::updater_metadata::internals
