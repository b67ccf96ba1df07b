#include "external_platforms/internals/PlatformOperationFailure.h"

#include "external_platforms/internals/ExternalPlatformReports.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"

#include <fmt/format.h>

namespace tolvan::external_platforms::internals {

void reportPlatformOperationFailure(const std::string& operationFormat, const fundamentals::SupportedPlatform& platform,
                                    const std::string& reasonName,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorInternalType,
                                    const external_platforms_fundamentals::PluginErrorText& pluginErrorMessage,
                                    const PluginInformationProvider& provider)
{
    const std::string operation = fmt::format(fmt::runtime(operationFormat), reasonName);
    problem_reporter::legacy::ProblemReporter::Instance().externalPlatformOperationFails(platform.str(), operation);
    problem_reports::ProblemReportSender::instance().send<PlatformOperationFailed>(
        platform, operation, provider.id(platform), provider.version(platform), pluginErrorInternalType,
        pluginErrorMessage);
}

}  // namespace tolvan::external_platforms::internals
