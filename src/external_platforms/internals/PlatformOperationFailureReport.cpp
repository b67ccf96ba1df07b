#include "external_platforms/internals/PlatformOperationFailureReport.h"

#include "external_platforms/internals/ExternalPlatformReports.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::external_platforms::internals {

void reportPlatformOperationFailure(const PluginInformationProvider& provider,
                                    const fundamentals::SupportedPlatform& platform, std::string_view operationFormat,
                                    const std::string& reasonName,
                                    const fundamentals::Optional<std::string>& pluginErrorInternalType,
                                    const fundamentals::Optional<std::string>& pluginErrorMessage)
{
    std::string operation;
    try {
        operation = fmt::format(fmt::runtime(operationFormat), reasonName);
    } catch (const fmt::format_error&) {
        // A format of the controllers' own; a broken one must still leave a report behind.
        operation = std::string(operationFormat) + " " + reasonName;
    }
    problem_reporter::legacy::ProblemReporter::Instance().externalPlatformOperationFails(fmt::format("{}", platform),
                                                                                         operation);
    try {
        problem_reports::ProblemReportSender::instance().send<PlatformOperationFailed>(
            platform, operation, provider.id(platform), provider.version(platform), pluginErrorInternalType,
            pluginErrorMessage);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to report the failed operation '{}' of platform '{}': {}", operation,
                                       platform, error.what());
    }
}

}  // namespace tolvan::external_platforms::internals
