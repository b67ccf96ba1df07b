#include "problem_reports/ExternalIntegrationsFailedType.h"

#include "fundamentals/OptionalFormatter.h"
#include "problem_reports/internals/IssueFields.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <ostream>

namespace tolvan::problem_reports {

const std::string ExternalIntegrationsFailedType::typeText = "external_integrations_failed";

ExternalIntegrationsFailedType::ExternalIntegrationsFailedType(
    std::string subtype, fundamentals::Optional<fundamentals::SupportedPlatform> platform,
    fundamentals::Optional<std::string> errorMessage, fundamentals::Optional<std::string> plugInId,
    fundamentals::Optional<fundamentals::Version> plugInVersion, fundamentals::Optional<std::string> pluginErrorType,
    fundamentals::Optional<std::string> pluginErrorMessage, fundamentals::Optional<fundamentals::GameReleaseKey> key)
    : ProblemReport(typeText, std::move(subtype)), m_platform(std::move(platform)),
      m_errorMessage(std::move(errorMessage)), m_plugInId(std::move(plugInId)),
      m_plugInVersion(std::move(plugInVersion)), m_pluginErrorType(std::move(pluginErrorType)),
      m_pluginErrorMessage(std::move(pluginErrorMessage)), m_key(std::move(key))
{
}

ExternalIntegrationsFailedType::~ExternalIntegrationsFailedType() = default;

void ExternalIntegrationsFailedType::fillReportData(Poco::JSON::Object& data) const
{
    json::addFieldWhenPresent(data, "platform", internals::optionalText(m_platform));
    json::addFieldWhenPresent(data, "cpp_error_message", m_errorMessage);
    json::addFieldWhenPresent(data, "plugin_id", m_plugInId);
    if (m_plugInVersion.hasValue()) {
        data.set("plugin_version", fmt::format("{}", *m_plugInVersion));
    }
    json::addFieldWhenPresent(data, "plugin_error_type", m_pluginErrorType);
    json::addFieldWhenPresent(data, "plugin_error_message", m_pluginErrorMessage);
    json::addFieldWhenPresent(data, "release_key", internals::optionalText(m_key));
}

std::ostream& operator<<(std::ostream& stream, const ExternalIntegrationsFailedType& report)
{
    return stream << fmt::format(
               "problem report ({report}), platform ({platform}), error message ({error}), plugin ID ({plugin}), "
               "plugin version ({version}), plugin error type ({plugin_error_type}), plugin error message "
               "({plugin_error}), key ({key})",
               fmt::arg("report", toString(static_cast<const ProblemReport&>(report))),
               fmt::arg("platform", internals::optionalText(report.platform())),
               fmt::arg("error", report.errorMessage()), fmt::arg("plugin", report.plugInId()),
               fmt::arg("version", report.plugInVersion()), fmt::arg("plugin_error_type", report.pluginErrorType()),
               fmt::arg("plugin_error", report.pluginErrorMessage()),
               fmt::arg("key", internals::optionalText(report.key())));
}

}  // namespace tolvan::problem_reports
