#pragma once

#include <map>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::problem_reports {

class LegacyProblemReport;
struct ReportId;

// Carries problem reports to the backend; installed at start-up by the telemetry layer.
// Called from any thread.
class ProblemReportTransport {
public:
    virtual ~ProblemReportTransport() = default;
    // A typed report: its kind, its JSON body and the header values of the providers.
    virtual void send(const ReportId& id, const Poco::JSON::Object& body,
                      const std::map<std::string, std::string>& headers) = 0;
    virtual void sendLegacy(const LegacyProblemReport& report) = 0;
    // No request is in flight.
    virtual bool hasSentAllReports() const { return true; }
    // Ends the requests in flight without their outcome and drops what is handed over later; on the
    // thread that carries the requests, before the process's Qt application goes.
    virtual void abandonRequests() {}
};

}  // namespace tolvan::problem_reports
