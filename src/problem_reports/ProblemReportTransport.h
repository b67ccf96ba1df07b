#pragma once

namespace tolvan::problem_reports {

class ProblemReport;

// Carries problem reports to the backend; installed at start-up by the telemetry layer.
// Called from any thread.
class ProblemReportTransport {
public:
    virtual ~ProblemReportTransport() = default;
    virtual void send(const ProblemReport& report) = 0;
};

}  // namespace tolvan::problem_reports
