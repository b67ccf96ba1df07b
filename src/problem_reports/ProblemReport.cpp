#include "problem_reports/ProblemReport.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/Constants.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/StringAlgorithms.h"
#include "problem_reports/internals/ClientEnvironment.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>
#include <Poco/UUIDGenerator.h>
#include <QMetaType>
#include <fmt/ranges.h>

#include <ostream>

Q_DECLARE_METATYPE(tolvan::problem_reports::ReportId)

namespace tolvan::problem_reports {

ProblemReport::ProblemReport(std::string type, std::string subtype)
    : m_type(fundamentals::string_algorithms::trim(type)), m_applicationType(internals::ClientEnvironment::type()),
      m_componentVersion(internals::ClientEnvironment::version().str(true)),
      m_reportedVersion(internals::osVersionBuild()), m_operatingSystem(fundamentals::constants::operatingSystemType),
      m_detectedOsVersion(fmt::format("{}", fundamentals::platform::operatingSystem())),
      m_channel(internals::ClientEnvironment::channel()), m_hostname(internals::hostname()),
      m_ethernetAddress(internals::ethernetAddress()), m_environment(internals::environmentName()),
      m_subtype(fundamentals::string_algorithms::trim(subtype)),
      m_createdAt(fundamentals::chrono_algorithms::iso8601Now()),
      m_uniqueId(Poco::UUIDGenerator::defaultGenerator().create().toString())
{
    if (m_type.empty()) {
        throw error_handling::TracedError("The type cannot be empty.");
    }
    if (m_subtype.empty()) {
        throw error_handling::TracedError("The subtype cannot be empty.");
    }
    if (fundamentals::string_algorithms::matchCaseInsensitive(m_type, m_subtype)) {
        throw error_handling::TracedError("The type and subtype cannot be the same, " + m_type + ".");
    }
}

ProblemReport::~ProblemReport() = default;

bool ProblemReport::shouldSend() const
{
    return true;
}

Poco::JSON::Object ProblemReport::generateData() const
{
    Poco::JSON::Object::Ptr meta = new Poco::JSON::Object();
    meta->set("application_type", m_applicationType);
    meta->set("component_version", m_componentVersion);
    meta->set("environment", m_environment);
    json::addFieldWhenPresent(*meta, "ethernet_address", m_ethernetAddress);
    json::addFieldWhenPresent(*meta, "hostname", m_hostname);
    Poco::JSON::Object::Ptr operatingSystem = new Poco::JSON::Object();
    operatingSystem->set("build", m_reportedVersion);
    operatingSystem->set("name", m_operatingSystem);
    operatingSystem->set("version", m_detectedOsVersion);
    meta->set("operating_system", operatingSystem);
    meta->set("update_channel", m_channel);

    Poco::JSON::Object::Ptr data = new Poco::JSON::Object();
    data->set("problem_sub_type", m_subtype);
    fillReportData(*data);

    Poco::JSON::Object body;
    body.set("data", data);
    body.set("date", m_createdAt);
    body.set("meta", meta);
    body.set("type", m_type);
    body.set("uuid", m_uniqueId);
    return body;
}

std::string toString(const ProblemReport& report)
{
    return fmt::format(
        "type ({type}), unique identifier ({id}), created at ({createdAt}), log files ('{logFiles}'), application "
        "type ({appType}), component version ({componentVersion}), operating system ({os}), OS version "
        "({osVersion}), OS build version ({reportedVersion}), channel ({channel}), hostname ({hostname})), ethernet "
        "address ({ethernet}), environment ({env}), subtype ({subtype}), should be sent ({shouldSend})",
        fmt::arg("type", report.type()), fmt::arg("id", report.uniqueId()), fmt::arg("createdAt", report.createdAt()),
        fmt::arg("logFiles", fmt::join(report.logFiles(), "', '")), fmt::arg("appType", report.applicationType()),
        fmt::arg("componentVersion", report.componentVersion()), fmt::arg("os", report.operatingSystem()),
        fmt::arg("osVersion", report.detectedOsVersion()), fmt::arg("reportedVersion", report.reportedVersion()),
        fmt::arg("channel", report.channel()), fmt::arg("hostname", report.hostname()),
        fmt::arg("ethernet", report.ethernetAddress()), fmt::arg("env", report.environment()),
        fmt::arg("subtype", report.subtype()), fmt::arg("shouldSend", report.shouldSend()));
}

std::ostream& operator<<(std::ostream& stream, const ProblemReport& report)
{
    return stream << toString(report);
}

void registerQtMetaTypes()
{
    qRegisterMetaType<ReportId>("tolvan::problem_reports::ReportId");
    qRegisterMetaType<ReportId>("problem_reports::ReportId");
}

}  // namespace tolvan::problem_reports
