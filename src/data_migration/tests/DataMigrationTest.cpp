#include "data_migration/DataMigration.h"
#include "data_migration/FailedDataMigrationReport.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "file_system/Path.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tolvan::data_migration {
namespace {

using fundamentals::Version;
using testing::ElementsAre;
using testing_support::RecordingPlan;
using testing_support::recordingStep;

std::string frameworkFileText(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void writeFrameworkFile(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << text;
}

TEST(DataMigrationStep, RunsOnlyForOlderPreviousVersionsAndWhenItsConditionAgrees)
{
    struct Case {
        const char* previous;
        const char* stamp;
        fundamentals::Optional<bool> condition;
        bool runs;
        int conditionCalls;
    };
    for (const Case& testCase : std::vector<Case>{
             {"2.0.0", "2.0.0", fundamentals::nullOpt, false, 0},
             {"2.0.0", "2.0.0.787", fundamentals::nullOpt, true, 0},
             {"1.2.44", "1.2.45", fundamentals::nullOpt, true, 0},
             {"1.2.46", "1.2.45", fundamentals::nullOpt, false, 0},
             {"1.2.44", "1.2.45", true, true, 1},
             {"1.2.44", "1.2.45", false, false, 1},
             {"1.2.45", "1.2.45", true, false, 0},
         }) {
        int calls = 0;
        VersionMigration step{Version(testCase.stamp), [] {}, fundamentals::nullOpt};
        if (testCase.condition) {
            const bool answer = *testCase.condition;
            step.condition = std::function<bool()>([&calls, answer] {
                ++calls;
                return answer;
            });
        }
        EXPECT_EQ(shouldExecute(step, Version(testCase.previous)), testCase.runs)
            << testCase.previous << " against " << testCase.stamp;
        EXPECT_EQ(calls, testCase.conditionCalls) << testCase.previous << " against " << testCase.stamp;
    }
}

TEST(DataMigrationNeed, WalksTheStepsFromTheLastAndStopsAtTheFirstDueOne)
{
    test_support::TemporaryDirectory storage;
    std::vector<std::string> calls;
    std::vector<std::string> asked;
    const auto asking = [&asked](const char* version, std::string name, bool answer) {
        return VersionMigration{Version(version), [] {}, std::function<bool()>([&asked, name, answer] {
                                    asked.push_back(name);
                                    return answer;
                                })};
    };
    const RecordingPlan plan({asking("2.0.1", "pre", true)}, storage.string(),
                             {asking("1.0", "old", true), asking("2.0.5", "windowsOnly", false),
                              asking("2.0.3", "due", true), asking("2.0.9", "last", false)},
                             calls, false);
    EXPECT_TRUE(isDataMigrationNeeded(Version("2.0"), plan));
    EXPECT_THAT(asked, ElementsAre("last", "due")) << "the walk stops at the first step that would run";

    asked.clear();
    EXPECT_FALSE(isDataMigrationNeeded(Version("2.0.5"), plan)) << "only a false condition is newer";
    EXPECT_THAT(asked, ElementsAre("last"));

    asked.clear();
    const RecordingPlan upgrading({asking("2.0.1", "pre", true)}, storage.string(), {}, calls, true);
    EXPECT_TRUE(isDataMigrationNeeded(Version("9.0"), upgrading));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(calls.empty()) << "deciding runs nothing";
}

class DataMigrationRunTest : public testing::Test {
protected:
    DataMigrationRunTest()
    {
        writeFrameworkFile(m_root / "Storage" / "tolvan-2.0.db", "main");
        writeFrameworkFile(m_root / "Storage" / "plugins" / "a-storage.db", "plug-in");
    }

    std::filesystem::path storage() const { return m_root / "Storage"; }
    std::filesystem::path backup() const { return m_root / "Storage.old"; }

    test_support::TemporaryDirectory m_root;
    std::vector<std::string> m_calls;
    testing_support::RecordedReports m_reports;
    service_library::LogCapture m_log;
};

TEST_F(DataMigrationRunTest, RunsTheDueStepsAroundTheUpgradeWithABackupThatGoesAtTheEnd)
{
    bool backedUpDuringTheRun = false;
    VersionMigration a = recordingStep("2.0.0", "A", m_calls);
    a.migration = [this, &backedUpDuringTheRun] {
        m_calls.push_back("A");
        backedUpDuringTheRun = frameworkFileText(backup() / "tolvan-2.0.db") == "main" &&
                               frameworkFileText(backup() / "plugins" / "a-storage.db") == "plug-in";
    };
    VersionMigration c = recordingStep("2.0.5", "C", m_calls);
    c.condition = std::function<bool()>([] { return false; });
    const RecordingPlan plan({a}, storage().string() + "/", {recordingStep("1.2.0", "B", m_calls), c}, m_calls);

    migrateData(Version("1.1.9"), plan);

    EXPECT_THAT(m_calls, ElementsAre("A", "upgradeDatabases", "B", "verifyDatabases"));
    EXPECT_TRUE(backedUpDuringTheRun) << "the backup is beside the storage folder, also for a path ending in '/'";
    EXPECT_FALSE(std::filesystem::exists(backup()));
    EXPECT_FALSE(std::filesystem::exists(storage() / ".old"));
    for (const char* line :
         {"Starting data migration from 1.1.9.", "Running pre-database migration to 2.0.0.",
          "Upgrading database during data migration.", "Running migration to 1.2.0.", "Finished data migration."}) {
        EXPECT_EQ(m_log.count(line), 1u) << line;
    }
    EXPECT_FALSE(m_log.contains("2.0.5"));
    EXPECT_TRUE(m_reports.typedOfType(problem_reports::ClientSelfUpdateFailedType::typeText).empty());
}

TEST_F(DataMigrationRunTest, TheFirstFailingStepEndsTheRunAndKeepsAFreshBackup)
{
    writeFrameworkFile(backup() / "left-over", "earlier run");
    VersionMigration b = recordingStep("1.2.0", "B", m_calls);
    b.migration = [this] {
        m_calls.push_back("B");
        throw std::runtime_error("B failed");
    };
    const RecordingPlan plan({recordingStep("2.0.0", "A", m_calls)}, storage().string(),
                             {b, recordingStep("2.0.5", "C", m_calls)}, m_calls);

    EXPECT_THROW(migrateData(Version("1.1.9"), plan), std::runtime_error);

    EXPECT_THAT(m_calls, ElementsAre("A", "upgradeDatabases", "B"));
    EXPECT_FALSE(std::filesystem::exists(backup() / "left-over")) << "the earlier backup was replaced";
    EXPECT_EQ(frameworkFileText(backup() / "tolvan-2.0.db"), "main");
    EXPECT_EQ(m_log.count("Removing old migration storage."), 1u);
    EXPECT_FALSE(m_log.contains("Finished data migration."));

    m_calls.clear();
    VersionMigration failingPre = recordingStep("2.0.0", "A", m_calls);
    failingPre.migration = [] { throw std::runtime_error("A failed"); };
    const RecordingPlan preFailing({failingPre}, storage().string(), {recordingStep("2.0.5", "C", m_calls)}, m_calls);
    EXPECT_THROW(migrateData(Version("1.9"), preFailing), std::runtime_error);
    EXPECT_TRUE(m_calls.empty()) << "neither the upgrade nor a later step nor the check ran";
    EXPECT_TRUE(std::filesystem::exists(backup() / "tolvan-2.0.db"));
}

// A run killed after its backup leaves the storage folder half migrated; the next run must not
// back that up over the copy of what the first run started from, and only a finished run removes
// the backup.
TEST_F(DataMigrationRunTest, ARunKilledAfterItsBackupLeavesThePristineBackupToTheNextRun)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VersionMigration half = recordingStep("2.0.0", "half", m_calls);
        half.migration = [this] {
            std::ofstream(storage() / "tolvan-2.0.db", std::ios::trunc) << "half migrated";
            ::kill(::getpid(), SIGKILL);
        };
        const RecordingPlan plan({half}, storage().string(), {}, m_calls);
        migrateData(Version("1.9"), plan);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(frameworkFileText(storage() / "tolvan-2.0.db"), "half migrated");

    std::string backedUp;
    VersionMigration again = recordingStep("2.0.0", "again", m_calls);
    again.migration = [this, &backedUp] { backedUp = frameworkFileText(backup() / "tolvan-2.0.db"); };
    const RecordingPlan plan({again}, storage().string(), {}, m_calls);
    migrateData(Version("1.9"), plan);

    EXPECT_EQ(backedUp, "main") << "the backup still holds the data from before the first run";
    EXPECT_EQ(
        m_log.count("Keeping the backup '" + backup().string() + "' of an earlier migration run that did not finish."),
        1u);
    EXPECT_FALSE(std::filesystem::exists(backup()));
    EXPECT_FALSE(std::filesystem::exists(backupInUseMarker(file_system::Path(storage().string())).string()));
}

TEST_F(DataMigrationRunTest, AFailedBackupIsReportedOnceAndTheStepsStillRun)
{
    std::filesystem::remove_all(storage());
    const RecordingPlan plan({recordingStep("2.0.0", "A", m_calls)}, storage().string(), {}, m_calls, false);

    migrateData(Version("1.9.0.3"), plan);

    EXPECT_THAT(m_calls, ElementsAre("A", "verifyDatabases"));
    EXPECT_EQ(m_log.count("Failed to back-up storage before upgrade: "), 1u);
    const auto reports = m_reports.typedOfType(problem_reports::ClientSelfUpdateFailedType::typeText);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties().at("cpp_error_message"), "Failed to back-up storage.");
    EXPECT_EQ(reports[0].properties().at("migrated_from"), "1.9.0.3");
    EXPECT_FALSE(reports[0].properties().at("cpp_exception").empty());
}

TEST(FailedDataMigrationReportTest, CarriesTheThreeTextsAndNoOtherValue)
{
    const problem_reports::TestClientEnvironment environment;
    const FailedDataMigrationReport report("e", "m", "1.2.3");
    EXPECT_EQ(static_cast<const problem_reports::ProblemReport&>(report).type(), "client_self_update_failed");
    EXPECT_EQ(problem_reports::sentForm(report).properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "failed_data_migration"},
                                                  {"cpp_exception", "e"},
                                                  {"cpp_error_message", "m"},
                                                  {"migrated_from", "1.2.3"}}));
}

TEST(DataMigrationVersionText, WritesTheBuildNumberOnlyWhenItIsNotZero)
{
    EXPECT_EQ(versionText(Version("2.0.0.787")), "2.0.0.787");
    EXPECT_EQ(versionText(Version("1.2")), "1.2.0");
    EXPECT_EQ(versionText(Version("2.0.51.0")), "2.0.51");
}

}  // namespace
}  // namespace tolvan::data_migration
