#include "cloud_storage/CloudSavesUserRollout.h"

#include "cloud_storage/internals/CloudSavesSyncFailedReport.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tolvan::cloud_storage {
namespace {

TEST(CloudSavesUserRolloutTest, AdmitsTheUsersWithinTheThreshold)
{
    struct Row {
        std::uint64_t userId;
        std::uint16_t threshold;
        bool allowed;
        std::string line;
    };
    const Row rows[] = {
        {7500, 500, true, "Cloud saves for the user is allowed as his ID is within the threshold of 500."},
        {7501, 500, false, "Cloud saves for the user is not allowed as his ID is not within the threshold of 500."},
        {1001, 1, true, "Cloud saves for the user is allowed as his ID is within the threshold of 1."},
        {1002, 1, false, "Cloud saves for the user is not allowed as his ID is not within the threshold of 1."},
        {0, 0, false, "Cloud saves for the user is not allowed as it is disabled for all."},
        {999, 1000, true, "Cloud saves for the user is allowed as it is enabled for all."},
        {999, 65535, true, "Cloud saves for the user is allowed as it is enabled for all."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.userId) + " / " + std::to_string(row.threshold));
        const service_library::LogCapture log;
        EXPECT_EQ(isCloudSavesUserAllowed(row.userId, row.threshold), row.allowed);
        EXPECT_TRUE(log.contains(row.line));
    }
}

TEST(CloudSavesSyncFailedReportTest, NamesTheProductAndWhatFailedInBothForms)
{
    auto reports = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    test_support::ManualSteadyClock clock;
    const problem_reports::TestClientEnvironment environment;
    problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
    problem_reporter::legacy::ProblemReporter::Instance().setEnabled(true);
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&clock);

    internals::reportCloudSavesSyncFailure(fundamentals::ProductId("5"), "Timeout");

    problem_reports::ProblemReportSender::instance().setTransport(nullptr);
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    const auto legacy = reports->reports();
    ASSERT_EQ(legacy.size(), 1U);
    EXPECT_EQ(legacy[0].type(), "Cloud-Saves-Sync-Failed");
    EXPECT_EQ(legacy[0].properties().at("productId"), "5");
    EXPECT_EQ(legacy[0].properties().at("details"), "Timeout");
    const auto typed = reports->typedReports();
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].subtype(), "cloud_saves_sync_failed");
    EXPECT_EQ(typed[0].data()->getObject("game")->getValue<std::string>("release_key"), "qov_5");
    EXPECT_EQ(typed[0].properties().at("problematic_path"), "Timeout");
}

}  // namespace
}  // namespace tolvan::cloud_storage
