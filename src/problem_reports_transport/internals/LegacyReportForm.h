#pragma once

#include <string>
#include <vector>

class QByteArray;

namespace tolvan::problem_reports {
class LegacyProblemReport;
}

namespace tolvan::problem_reports_transport::internals {

// The parts of an older form-based problem report, built on the raiser's thread.

// The JSON message: "ProblemReport" with the type and "Arguments" with the report's properties and
// the client's and machine's common members (host name, node id and environment outside
// production only).
std::string legacyReportMessage(const problem_reports::LegacyProblemReport& report);
// The text that heads the snippet: the report's details, or the property "details" of the
// operations that carry them there (then left out of the message).
std::string legacyReportDetails(const problem_reports::LegacyProblemReport& report);
// The details, the recent log lines and the tail (5,120 bytes) of each log file, or
// "<failed to retrieve>" for one that cannot be read.
std::string legacyLogSnippet(const std::string& details, const std::vector<std::string>& logFiles);
// "osx: {display name} {version}"; a part that cannot be read stays empty.
std::string osIdentification();
// The form body, both values percent-encoded, the snippet as Base64.
QByteArray legacyReportForm(const std::string& message, const std::string& logSnippet);

}  // namespace tolvan::problem_reports_transport::internals
