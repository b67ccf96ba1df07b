#include "external_platforms/internals/ExternalPlatformReports.h"

#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <ostream>

namespace tolvan::external_platforms::internals {

namespace {

fundamentals::Optional<std::string>
reportedPluginIdText(const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId)
{
    if (!pluginId.hasValue()) {
        return fundamentals::nullOpt;
    }
    return fmt::format("{}", *pluginId);
}

}  // namespace

PlugInCrashedReport::PlugInCrashedReport(
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
    fundamentals::Optional<fundamentals::Version> pluginVersion)
    : ExternalIntegrationsFailedType("plug-in_crashed_report",
                                     pluginId.hasValue() ? pluginId->platform() : fundamentals::known_platform::Unknown,
                                     fundamentals::nullOpt, reportedPluginIdText(pluginId), std::move(pluginVersion),
                                     fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt)
{
}

PlugInCrashedReport::~PlugInCrashedReport() = default;

PlatformOperationFailed::PlatformOperationFailed(
    fundamentals::SupportedPlatform platform, std::string operation,
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
    fundamentals::Optional<fundamentals::Version> pluginVersion, fundamentals::Optional<std::string> errorType,
    fundamentals::Optional<std::string> errorMessage)
    : ExternalIntegrationsFailedType("external_platform_operation_failed", std::move(platform), std::move(operation),
                                     reportedPluginIdText(pluginId), std::move(pluginVersion), std::move(errorType),
                                     std::move(errorMessage), fundamentals::nullOpt)
{
}

PlatformOperationFailed::~PlatformOperationFailed() = default;

SilentLoginAttempt::SilentLoginAttempt(
    fundamentals::SupportedPlatform platform,
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
    fundamentals::Optional<fundamentals::Version> pluginVersion, bool wasSuccessful)
    : ExternalIntegrationsFailedType("platform_silent_login_attempt", std::move(platform), fundamentals::nullOpt,
                                     reportedPluginIdText(pluginId), std::move(pluginVersion), fundamentals::nullOpt,
                                     fundamentals::nullOpt, fundamentals::nullOpt),
      m_wasSuccessful(wasSuccessful)
{
}

SilentLoginAttempt::~SilentLoginAttempt() = default;

void SilentLoginAttempt::fillReportData(Poco::JSON::Object& data) const
{
    ExternalIntegrationsFailedType::fillReportData(data);
    data.set("plugin_silent_login_successful", m_wasSuccessful ? "true" : "false");
}

std::ostream& operator<<(std::ostream& stream, const SilentLoginAttempt& report)
{
    return stream << "external integrations failed ("
                  << static_cast<const problem_reports::ExternalIntegrationsFailedType&>(report)
                  << ") was log-in successful (" << (report.wasSuccessful() ? "true" : "false") << ")";
}

}  // namespace tolvan::external_platforms::internals
