#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvan::problem_reports {
namespace {

using problem_reporter::legacy::ProblemReporter;

TEST(ProductOperationReportsTest, LinkAndInstallerFailuresCarryTheirKeysAndCoolDown)
{
    test_support::ManualSteadyClock clock;
    ProblemReporter::Instance().setCoolDownClockForTesting(&clock);
    const auto recorder = std::make_shared<RecordingProblemReportTransport>();
    ProblemReportSender::instance().setTransportForTesting(recorder);
    auto& reporter = ProblemReporter::Instance();
    const std::string serviceLog = "com.qov.tolvan.ClientService.log";
    reporter.failedCreatingSymbolicLink("Versions/Current", "77", "English");
    reporter.dependencyInstallationFailure("exit code 3");
    reporter.dependencyInstallationFailure("exit code 4");
    clock.advance(std::chrono::seconds(600));
    reporter.dependencyInstallationFailure("exit code 5");
    const std::vector<LegacyProblemReport> expected{
        LegacyProblemReport("Failed-Creating-Symbolic-Link",
                            {{"fileName", "Versions/Current"}, {"version", "77"}, {"language", "English"}}),
        LegacyProblemReport("Dependency-Installation-Failure", {{"error", "exit code 3"}}, {}, {serviceLog}),
        LegacyProblemReport("Dependency-Installation-Failure", {{"error", "exit code 5"}}, {}, {serviceLog}),
    };
    EXPECT_EQ(recorder->reports(), expected);
    ProblemReportSender::instance().setTransportForTesting(nullptr);
    ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
}

}  // namespace
}  // namespace tolvan::problem_reports
