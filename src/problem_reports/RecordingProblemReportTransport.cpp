#include "problem_reports/RecordingProblemReportTransport.h"

#include "problem_reports/internals/ClientEnvironment.h"

#include <Poco/JSON/Stringifier.h>

#include <sstream>

namespace tolvan::problem_reports {

void PrintTo(const LegacyProblemReport& report, std::ostream* stream)
{
    *stream << report.type() << " {";
    for (const auto& [name, value] : report.properties()) {
        *stream << ' ' << name << "=\"" << value << '"';
    }
    for (const auto& [name, value] : report.jsonMembers()) {
        *stream << ' ' << name << '=' << value;
    }
    *stream << " } details \"" << report.details() << "\" logs [";
    for (const auto& file : report.logFiles()) {
        *stream << ' ' << file;
    }
    *stream << " ]";
}

Poco::JSON::Object::Ptr SentProblemReport::data() const
{
    return body.getObject("data");
}

std::map<std::string, std::string> SentProblemReport::properties() const
{
    std::map<std::string, std::string> properties;
    const auto object = data();
    if (object.isNull()) {
        return properties;
    }
    for (const auto& [key, value] : *object) {
        if (value.isString()) {
            properties.emplace(key, value.toString());
        } else {
            std::ostringstream text;
            Poco::JSON::Stringifier::condense(value, text);
            properties.emplace(key, text.str());
        }
    }
    return properties;
}

SentProblemReport sentForm(const ProblemReport& report)
{
    return SentProblemReport{report.id(), report.generateData(), {}};
}

TestClientEnvironment::TestClientEnvironment()
{
    try {
        (void)internals::ClientEnvironment::type();
    } catch (const std::exception&) {
        internals::ClientEnvironment::setEnvironment("Tolvan", fundamentals::Version(1, 0, 0, 0), "test-client",
                                                     "master");
        m_set = true;
    }
}

TestClientEnvironment::~TestClientEnvironment()
{
    if (m_set) {
        internals::ClientEnvironment::reset();
    }
}

void RecordingProblemReportTransport::send(const ReportId& id, const Poco::JSON::Object& body,
                                           const std::map<std::string, std::string>& headers)
{
    const std::lock_guard lock(m_mutex);
    m_typedReports.push_back(SentProblemReport{id, body, headers});
}

void RecordingProblemReportTransport::sendLegacy(const LegacyProblemReport& report)
{
    const std::lock_guard lock(m_mutex);
    m_reports.push_back(report);
}

std::vector<LegacyProblemReport> RecordingProblemReportTransport::reports() const
{
    const std::lock_guard lock(m_mutex);
    return m_reports;
}

std::vector<SentProblemReport> RecordingProblemReportTransport::typedReports() const
{
    const std::lock_guard lock(m_mutex);
    return m_typedReports;
}

}  // namespace tolvan::problem_reports
