/*
 * Turns one failed plug-in operation into two reports, one after the other, and keeps no state of
 * its own.
 */
#include "external_platforms/internals/ReportPlatformOperationFailure.h"

#include "external_platforms/internals/ExternalPlatformReports.h"
#include "external_platforms/internals/PluginInformationProvider.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"

#include <fmt/format.h>

namespace tolvan::external_platforms::internals {

void reportPlatformOperationFailure(const fundamentals::SupportedPlatform& platform, const std::string& operation,
                                    const PluginInformationProvider& pluginInformation,
                                    const fundamentals::Optional<std::string>& pluginErrorInternalType,
                                    const fundamentals::Optional<std::string>& pluginErrorMessage)
{
    // This interface takes the platform as text and gets just the platform and the operation; the
    // plug-in's own error texts go only into the second report.
    problem_reporter::legacy::ProblemReporter::Instance().externalPlatformOperationFails(fmt::format("{}", platform),
                                                                                         operation);
    // The plug-in's id and version are looked up by platform at the time of the failure, so
    // callers pass the provider instead of the values.
    problem_reports::ProblemReportSender::instance().send<PlatformOperationFailed>(
        platform, operation, pluginInformation.id(platform), pluginInformation.version(platform),
        pluginErrorInternalType, pluginErrorMessage);
}

}  // namespace tolvan::external_platforms::internals
