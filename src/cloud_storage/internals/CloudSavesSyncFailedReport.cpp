/*
 * Reports one failed synchronisation through two singletons, the legacy reporter and the typed
 * report sender, giving both the same product and details text.
 */
#include "cloud_storage/internals/CloudSavesSyncFailedReport.h"

#include "fundamentals/GameReleaseKey.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/ProblemReportSender.h"

namespace tolvan::cloud_storage::internals {

// The base class takes its arguments by position, so `details` must stay fourth;
// CloudSavesSafetyTest reads it back as the property "problematic_path" of the subtype named here.
CloudSavesSyncFailedReport::CloudSavesSyncFailedReport(const fundamentals::ProductId& productId,
                                                       const std::string& details)
    : GamesPlayingFailedType("cloud_saves_sync_failed",
                             problem_reports::GameIssue(fundamentals::GameReleaseKey(productId), fundamentals::nullOpt,
                                                        fundamentals::nullOpt, fundamentals::nullOpt,
                                                        fundamentals::nullOpt),
                             fundamentals::nullOpt, details, fundamentals::nullOpt, fundamentals::nullOpt)
{
}

void reportCloudSavesSyncFailure(const fundamentals::ProductId& productId, const std::string& details)
{
    // The legacy call takes the id as text, while the typed report needs the ProductId to build
    // its release key.
    problem_reporter::legacy::ProblemReporter::Instance().cloudSavesSyncFailed(productId.str(), details);
    problem_reports::ProblemReportSender::instance().send<CloudSavesSyncFailedReport>(productId, details);
}

}  // namespace tolvan::cloud_storage::internals
