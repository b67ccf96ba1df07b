#include "problem_reports/RecordingProblemReportTransport.h"

namespace tolvan::problem_reports {

void RecordingProblemReportTransport::send(const ProblemReport& report)
{
    const std::lock_guard lock(m_mutex);
    m_reports.push_back(report);
}

std::vector<ProblemReport> RecordingProblemReportTransport::reports() const
{
    const std::lock_guard lock(m_mutex);
    return m_reports;
}

}  // namespace tolvan::problem_reports
