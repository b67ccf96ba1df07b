/*
 * Runs migrateData once per table row against a database of its own and checks four things: the
 * return value, the log, the reports sent and the state of the database afterwards. The fixture
 * replaces the transport of the process-wide report sender with a recording one and wraps a single
 * step into a plan factory. Before each run the test creates a marker table, so that afterwards a
 * kept database can be told from one made anew. A second, smaller test checks the fields of the
 * typed report without any migration.
 */
#include "client_application/DataMigrationEntry.h"

#include "data_migration/FailedDataMigrationReport.h"
#include "data_migration/TolvanMigrationPlan.h"
#include "data_migration/VersionMigration.h"
#include "file_system/Path.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/MainDatabaseTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client_application {
namespace {

// One row of the table: version and step go into migrateData, the remaining members say what must
// come of it. The texts in logged are fragments, so one long log line may be covered by several of
// them.
struct MigrationEntryCase {
    std::string name;
    std::string version;
    std::function<void()> step;
    bool status;
    std::vector<std::string> logged;
    // The reason of both reports; empty: no report.
    std::string reportedReason;
    // Decides three checks at once: whether the set-aside file exists, whether the marker table is
    // gone and whether "Database upgrade failure" was logged.
    bool recreated;
};

class DataMigrationEntryTest : public ::testing::Test {
protected:
    // The sender is a singleton that outlives the test, hence the reset in the destructor.
    // m_reports is declared further down but is already built here, because members are
    // initialised before the constructor body runs.
    DataMigrationEntryTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports); }
    ~DataMigrationEntryTest() override
    {
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    // A plan with one step to 2.1.0.
    static std::function<std::unique_ptr<data_migration::ApplicationMigrationPlan>()>
    planWith(std::function<void()> step)
    {
        // Captures the step by value, since the factory is called after planWith has returned.
        // Each call builds a new plan.
        return [step] {
            return std::make_unique<data_migration::TolvanMigrationPlan>(
                std::vector<data_migration::VersionMigration>{},
                file_system::Path(preferences::StoragePath::storagePath()),
                std::vector<data_migration::VersionMigration>{{fundamentals::Version("2.1.0"), step, {}}});
        };
    }

    const std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

TEST_F(DataMigrationEntryTest, OutcomesFollowTheStepsAndTheirFailures)
{
    // Written by the step of the second row and read after the loop.
    std::thread::id stepThread;
    // The kind of exception decides the outcome. A database error thrown by the step still gives
    // true, because the database is made anew; a std::runtime_error gives false and leaves the
    // database as it was. In the first row the version equals that of the step, 2.1.0, so the
    // throwing step must not be reached.
    const std::vector<MigrationEntryCase> cases = {
        {"nothing to do",
         "2.1.0",
         [] { throw std::runtime_error("must not run"); },
         true,
         {"No data migration needed for version 2.1.0."},
         "",
         false},
        {"a step that passes",
         "2.0.0",
         [&stepThread] { stepThread = std::this_thread::get_id(); },
         true,
         {"Running migration to 2.1.0.", "Finished data migration."},
         "",
         false},
        {"not a version",
         "x.y",
         [] {},
         false,
         {"Data migration failed with: "},
         "Unexpected failure during data migration.",
         false},
        {"a failing step",
         "2.0.0",
         [] { throw std::runtime_error("x"); },
         false,
         {"Data migration execution failed with: x"},
         "Unexpected failure during data migration.",
         false},
        {"a malformed image",
         "2.0.0",
         [] { throw sql_fundamentals::MalformedImageError("image is malformed"); },
         true,
         {"Migrate data failed. image is malformed", "it was set aside as '", "tolvan.db.corrupt' and created anew."},
         "Malformed database image during database migration.",
         true},
        {"unusable data",
         "1.9",
         [] { throw sql_fundamentals::DatabaseDataError("bad rows"); },
         true,
         {"Migrate data failed. bad rows"},
         "Data database error during database migration.",
         true},
        {"another database error",
         "1.9",
         [] { throw sql_fundamentals::GeneralDatabaseError("busy"); },
         true,
         {"Migrate data failed. busy"},
         "General database error during database migration.",
         true},
    };
    for (const auto& row : cases) {
        const test_support::MainDatabaseFolder storage;
        {
            // The inner scope ends the test's own connection before migrateData runs, which in
            // some rows moves the database file aside.
            product_storage::tolvan_db::TolvanDb db("migration test");
            sql_fundamentals::WriteStatement statement(db.session());
            statement << "CREATE TABLE MigrationMarker (id INTEGER)", sql_fundamentals::now;
            db.release();
        }
        service_library::LogCapture log;
        // Each row's report is looked at; the ten minutes between two of a type are not.
        problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
        // The transport collects over the whole table, so new reports are found by position. The
        // third and fourth rows send one each; the fifth therefore starts with reportsBefore at 2
        // and looks at reports[2].
        const auto reportsBefore = m_reports->reports().size();
        const auto typedBefore = m_reports->typedReports().size();

        EXPECT_EQ(migrateData(row.version, planWith(row.step)), row.status) << row.name;

        for (const auto& line : row.logged) {
            EXPECT_TRUE(log.contains(line)) << row.name << " lacks " << line;
        }
        const auto reports = m_reports->reports();
        // These two are ASSERT, not EXPECT, because the lines below index the lists at the old
        // size and would read past the end if no report had come.
        ASSERT_EQ(reports.size(), reportsBefore + (row.reportedReason.empty() ? 0 : 1)) << row.name;
        ASSERT_EQ(m_reports->typedReports().size(), typedBefore + (row.reportedReason.empty() ? 0 : 1)) << row.name;
        if (!row.reportedReason.empty()) {
            EXPECT_EQ(reports[reportsBefore].type(), "Failed-Data-Migration");
            EXPECT_EQ(
                reports[reportsBefore].properties(),
                (std::map<std::string, std::string>{{"error", row.reportedReason}, {"migratedFrom", row.version}}));
            const auto typed = m_reports->typedReports()[typedBefore].properties();
            EXPECT_EQ(typed.at("problem_sub_type"), "failed_data_migration");
            EXPECT_EQ(typed.at("cpp_error_message"), row.reportedReason);
            EXPECT_EQ(typed.at("migrated_from"), row.version);
        }
        const std::filesystem::path setAside(product_storage::tolvan_db::tolvanDbSetAsidePath());
        EXPECT_EQ(std::filesystem::exists(setAside), row.recreated) << row.name;
        // A recreated database is empty and in the current schema; otherwise it is the one the test made.
        product_storage::tolvan_db::TolvanDb db("migration check");
        // Becomes 1 if the marker table survived and 0 if the file was replaced.
        int markers = 0;
        sql_fundamentals::ReadStatement statement(db.session());
        statement >> "SELECT count(*) FROM sqlite_master WHERE name = 'MigrationMarker'",
            Poco::Data::Keywords::into(markers), sql_fundamentals::now;
        EXPECT_EQ(markers, row.recreated ? 0 : 1) << row.name;
        EXPECT_EQ(log.contains("Database upgrade failure"), row.recreated) << row.name;
    }
    // A default-constructed id stands for no thread, so this proves that the passing step ran at
    // all; the next line proves that it ran on a thread other than the caller's.
    EXPECT_NE(stepThread, std::thread::id());
    EXPECT_NE(stepThread, std::this_thread::get_id());
}

TEST(FailedDataMigrationReportTest, CarriesTheErrorTheReasonAndTheVersion)
{
    const problem_reports::TestClientEnvironment environment;
    const data_migration::FailedDataMigrationReport report("e", "m", "1.2.3");
    // Called through the base class. The general type differs from the problem_sub_type below,
    // which is what names the migration.
    EXPECT_EQ(static_cast<const problem_reports::ProblemReport&>(report).type(), "client_self_update_failed");
    EXPECT_EQ(problem_reports::sentForm(report).properties(),
              (std::map<std::string, std::string>{{"problem_sub_type", "failed_data_migration"},
                                                  {"cpp_exception", "e"},
                                                  {"cpp_error_message", "m"},
                                                  {"migrated_from", "1.2.3"}}));
}

}  // namespace
}  // namespace tolvan::client_application
