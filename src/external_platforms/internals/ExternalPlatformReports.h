#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"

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

}  // namespace tolvan::external_platforms::internals
