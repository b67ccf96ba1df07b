#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"

#include <iosfwd>
#include <string>

namespace tolvan::external_platforms::internals {

// "plug-in_crashed_report": a plug-in's process ended without being asked to; the platform is
// "unknown" when the plug-in is not known.
class PlugInCrashedReport : public problem_reports::ExternalIntegrationsFailedType {
public:
    PlugInCrashedReport(const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
                        fundamentals::Optional<fundamentals::Version> pluginVersion);
    ~PlugInCrashedReport() override;
};

// "external_platform_operation_failed": an operation of a platform's feature failed; the
// operation's text goes in "cpp_error_message".
class PlatformOperationFailed : public problem_reports::ExternalIntegrationsFailedType {
public:
    PlatformOperationFailed(fundamentals::SupportedPlatform platform, std::string operation,
                            const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
                            fundamentals::Optional<fundamentals::Version> pluginVersion,
                            fundamentals::Optional<std::string> errorType,
                            fundamentals::Optional<std::string> errorMessage);
    ~PlatformOperationFailed() override;
};

// "platform_silent_login_attempt": a login without the user, successful or not
// ("plugin_silent_login_successful").
class SilentLoginAttempt : public problem_reports::ExternalIntegrationsFailedType {
public:
    SilentLoginAttempt(fundamentals::SupportedPlatform platform,
                       const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
                       fundamentals::Optional<fundamentals::Version> pluginVersion, bool wasSuccessful);
    ~SilentLoginAttempt() override;

    void fillReportData(Poco::JSON::Object& data) const override;
    bool wasSuccessful() const { return m_wasSuccessful; }

private:
    bool m_wasSuccessful;
};

// "external integrations failed (<the base's text>) was log-in successful (true|false)".
std::ostream& operator<<(std::ostream& stream, const SilentLoginAttempt& report);

// Written into legacy reports for an absent plug-in id, plug-in version or client instance id.
inline constexpr char unknownInformation[] = "unknown";

}  // namespace tolvan::external_platforms::internals
