#pragma once

#include "problem_reports/LegacyProblemReport.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportTransport.h"

#include <Poco/JSON/Object.h>

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tolvan::problem_reports {

// Shows a legacy report in test failures: type, members, details and log files.
void PrintTo(const LegacyProblemReport& report, std::ostream* stream);

// A typed report as a transport received it.
struct SentProblemReport {
    ReportId id;
    Poco::JSON::Object body;
    std::map<std::string, std::string> headers;

    const std::string& type() const { return id.type; }
    const std::string& subtype() const { return id.subtype; }
    // The body's "data" object.
    Poco::JSON::Object::Ptr data() const;
    // The members of "data" as texts: strings as they are, anything else (flags, nested objects)
    // as compact JSON.
    std::map<std::string, std::string> properties() const;
};

// The report as a transport would receive it.
SentProblemReport sentForm(const ProblemReport& report);

// While it lives, reports can be built without an initialised sender: a client environment of
// the tests' own stands in, unless one is already set.
class TestClientEnvironment {
public:
    TestClientEnvironment();
    ~TestClientEnvironment();
    TestClientEnvironment(const TestClientEnvironment&) = delete;
    TestClientEnvironment& operator=(const TestClientEnvironment&) = delete;

private:
    bool m_set = false;
};

// A transport that keeps every report it is given, for tests. Thread-safe.
class RecordingProblemReportTransport : public ProblemReportTransport {
public:
    void send(const ReportId& id, const Poco::JSON::Object& body,
              const std::map<std::string, std::string>& headers) override;
    void sendLegacy(const LegacyProblemReport& report) override;

    // The legacy reports, in the order they came.
    std::vector<LegacyProblemReport> reports() const;
    // The typed reports, in the order they came.
    std::vector<SentProblemReport> typedReports() const;

private:
    mutable std::mutex m_mutex;
    std::vector<LegacyProblemReport> m_reports;
    std::vector<SentProblemReport> m_typedReports;
};

}  // namespace tolvan::problem_reports
