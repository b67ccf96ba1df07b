#include "external_platforms/internals/PlatformOperationFailure.h"

#include "error_handling/TracedError.h"
#include "external_platforms/internals/ExternalPlatformReports.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"

#include <exception>

namespace tolvan::external_platforms::internals {

void reportPlatformOperationFailure(const PluginInformationProvider& plugins,
                                    const fundamentals::SupportedPlatform& platform, const std::string& operation,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage)
{
    try {
        problem_reporter::legacy::ProblemReporter::Instance().externalPlatformOperationFails(platform.str(), operation);
        problem_reports::ProblemReportSender::instance().send<PlatformOperationFailed>(
            platform, operation, plugins.id(platform), plugins.version(platform), pluginErrorInternalType,
            pluginErrorMessage);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to report the failed operation '{}' of platform '{}': {}", operation,
                                       platform, error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::external_platforms::internals
