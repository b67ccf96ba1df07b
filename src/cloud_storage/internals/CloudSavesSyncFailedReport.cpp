#include "cloud_storage/internals/CloudSavesSyncFailedReport.h"

#include "fundamentals/GameReleaseKey.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/ProblemReporter.h"

namespace tolvan::cloud_storage::internals {

namespace {
std::map<std::string, std::string> cloudSyncFailureProperties(const fundamentals::ProductId& productId,
                                                              const std::string& details)
{
    const problem_reports::GameIssue game(fundamentals::GameReleaseKey(productId), fundamentals::nullOpt,
                                          fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt);
    auto properties = game.properties();
    properties.emplace("problematic_path", details);
    return properties;
}
}  // namespace

CloudSavesSyncFailedReport::CloudSavesSyncFailedReport(const fundamentals::ProductId& productId,
                                                       const std::string& details)
    : ProblemReport("cloud_saves_sync_failed", cloudSyncFailureProperties(productId, details))
{
}

void reportCloudSavesSyncFailure(const fundamentals::ProductId& productId, const std::string& details)
{
    problem_reports::ProblemReporter::Instance().cloudSavesSyncFailed(productId.str(), details);
    problem_reports::ProblemReportSender::instance().send<CloudSavesSyncFailedReport>(productId, details);
}

}  // namespace tolvan::cloud_storage::internals
