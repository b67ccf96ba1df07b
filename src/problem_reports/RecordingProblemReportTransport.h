#pragma once

#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportTransport.h"

#include <mutex>
#include <vector>

namespace tolvan::problem_reports {

// A transport that keeps every report it is given, for tests. Thread-safe.
class RecordingProblemReportTransport : public ProblemReportTransport {
public:
    void send(const ProblemReport& report) override;
    std::vector<ProblemReport> reports() const;

private:
    mutable std::mutex m_mutex;
    std::vector<ProblemReport> m_reports;
};

}  // namespace tolvan::problem_reports
