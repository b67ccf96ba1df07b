/*
 * Fills in the problem report for an event that was refused because nobody was signed in.
 */
#include "metrics/internals/InsightsEventMissingAuthReport.h"

namespace tolvan::metrics::internals {
namespace {

// A free function, because the base class needs the finished values before this class's
// constructor body runs.
problem_reports::ClientApplicationFailedType::Values
missingAuthReportValues(const fundamentals::Optional<std::string>& eventType)
{
    problem_reports::ClientApplicationFailedType::Values values;
    values.context = eventType;
    return values;
}

}  // namespace

InsightsEventMissingAuthReport::InsightsEventMissingAuthReport(const fundamentals::Optional<std::string>& eventType)
    : ClientApplicationFailedType("insights_event_missing_auth", missingAuthReportValues(eventType))
{
}

}  // namespace tolvan::metrics::internals
