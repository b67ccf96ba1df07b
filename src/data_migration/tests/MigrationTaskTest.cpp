#include "data_migration/DataMigration.h"
#include "data_migration/MigrationRun.h"
#include "data_migration/MigrationWindow.h"
#include "data_migration/TolvanMigrationPlan.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ClientSelfUpdateFailedType.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <Poco/Data/Session.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tolvan::data_migration {
namespace {

using fundamentals::Version;
using testing_support::recordingStep;

class CountingMigrationWindow : public MigrationWindow {
public:
    void show() override { ++shown; }
    int shown = 0;
};

class MigrationTaskTest : public testing_support::MigrationStorageTest {
protected:
    std::filesystem::path mainDatabase() const { return m_folder / "tolvan-2.0.db"; }
    std::filesystem::path backup() const { return m_folder.path().string() + ".old"; }

    // Writes through a connection without foreign-key enforcement, as damage would.
    void executeUnchecked(const std::string& sql)
    {
        m_database.reset();
        Poco::Data::Session plain("SQLite", mainDatabase().string());
        plain << "PRAGMA foreign_keys = OFF", Poco::Data::Keywords::now;
        plain << sql, Poco::Data::Keywords::now;
    }

    MigrationTaskResult run(const std::string& version, std::vector<VersionMigration> post)
    {
        m_database.reset();
        const auto result = runDataMigration(
            version,
            [this, &post] {
                return std::make_unique<TolvanMigrationPlan>(std::vector<VersionMigration>{}, m_folder.string(),
                                                             std::move(post));
            },
            m_window);
        m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
        return result;
    }

    // The storage folder of a 1.2 client: its "tolvan.db" with 300 installed games, no main
    // database.
    void prepareLegacyLibrary()
    {
        for (int id = 1; id <= 300; ++id) {
            installProduct(std::to_string(id), "/games/" + std::to_string(id));
        }
        reopenDatabase();
        ASSERT_THAT(rows("SELECT COUNT(*) FROM InstalledBaseProducts"), testing::ElementsAre("300"));
        m_database.reset();
        std::filesystem::rename(mainDatabase(), m_folder / "tolvan.db");
    }

    // The run of a client updated from 1.2: the copy of the old database is its one step.
    MigrationTaskResult migrateFrom1_2()
    {
        return runDataMigration(
            "1.2.60",
            [this] {
                return std::make_unique<TolvanMigrationPlan>(
                    std::vector<VersionMigration>{
                        VersionMigration{Version("2.0.0"), &internals::copy1_2DatabaseTo2_0,
                                         std::function<bool()>([] { return !product_storage::tolvan_db::exists(); })}},
                    m_folder.string(), std::vector<VersionMigration>{});
            },
            m_window);
    }

    void expectLegacyLibraryCopied()
    {
        m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
        EXPECT_THAT(rows("SELECT COUNT(*) FROM InstalledBaseProducts"), testing::ElementsAre("300"));
        EXPECT_TRUE(std::filesystem::exists(m_folder / "tolvan.db"));
    }

    std::vector<std::string> m_calls;
    CountingMigrationWindow m_window;
};

TEST_F(MigrationTaskTest, AMainDatabaseOfTheLastSchemaIsUpgradedWithoutRunningAStep)
{
    execute("INSERT INTO ReleaseKeys ([key]) VALUES ('qov_10')");
    execute("INSERT INTO ProductSettings (gameReleaseKey, autoUpdate, cloudStorage, overlay, desktopShortcut, "
            "customLaunchParameters) VALUES ('qov_10', 1, 0, 1, 0, 1)");
    reopenDatabase();
    executeUnchecked("ALTER TABLE ProductSettings ADD COLUMN areModsEnabled BOOLEAN");
    executeUnchecked("CREATE TABLE VaxoLauncherReleases (releaseKey TEXT NOT NULL)");
    executeUnchecked("PRAGMA user_version = 38");
    const TolvanMigrationPlan plan({recordingStep("2.0.0", "pre", m_calls)}, m_folder.string(),
                                   {recordingStep("2.0.68", "post", m_calls)});

    ASSERT_TRUE(isDataMigrationNeeded(Version("9.0"), plan));
    migrateData(Version("9.0"), plan);

    EXPECT_TRUE(m_calls.empty());
    EXPECT_FALSE(isDataMigrationNeeded(Version("9.0"), plan));
    m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
    EXPECT_THAT(rows("PRAGMA user_version"), testing::ElementsAre("39"));
    EXPECT_THAT(rows("SELECT gameReleaseKey FROM ProductSettings"), testing::ElementsAre("qov_10"))
        << "upgraded, not replaced";
    EXPECT_FALSE(std::filesystem::exists(m_folder / "tolvan.db.corrupt"));
    EXPECT_FALSE(std::filesystem::exists(backup()));
}

TEST_F(MigrationTaskTest, AMainDatabaseFailingTheFinalCheckIsReplacedAndTheRunSucceeds)
{
    executeUnchecked("INSERT INTO InstalledProducts (productId) VALUES (999)");

    const MigrationTaskResult result = run("2.0", {recordingStep("2.0.5", "post", m_calls)});

    EXPECT_EQ(result, (MigrationTaskResult{true, true}));
    EXPECT_EQ(m_window.shown, 1);
    EXPECT_THAT(m_calls, testing::ElementsAre("post"));
    const std::string message = "The tolvan database failed its full integrity check, ForeignKeyConstraintError. "
                                "Errors: 'Table: InstalledProducts, row ID 1, parent: Products, foreign key ID: 0'.";
    EXPECT_EQ(m_log.count("Migrate data failed. " + message), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "tolvan.db.corrupt"));
    EXPECT_TRUE(rows("SELECT productId FROM InstalledProducts").empty()) << "an empty database took its place";
    EXPECT_TRUE(std::filesystem::exists(backup() / "tolvan-2.0.db")) << "the backup of a failed run stays";

    const auto legacy = m_reports.ofType("Failed-Data-Migration");
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].properties(),
              (std::map<std::string, std::string>{{"error", "Data database error during database migration."},
                                                  {"migratedFrom", "2.0"}}));
    const auto reports = m_reports.typedOfType(problem_reports::ClientSelfUpdateFailedType::typeText);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties().at("cpp_exception"), message);
    EXPECT_EQ(reports[0].properties().at("cpp_error_message"), "Data database error during database migration.");
    EXPECT_EQ(reports[0].properties().at("migrated_from"), "2.0");
}

// A 1.2 library whose copy fails (here its temporary name is taken by a folder that does not go
// away, as an I/O error would stop it) fails the run before any main database is made, so the next
// start, with the way cleared, copies it with all its games.
TEST_F(MigrationTaskTest, AFailedCopyOfThe1_2LibraryFailsTheRunAndTheNextStartCopiesIt)
{
    prepareLegacyLibrary();
    const std::filesystem::path blocker = mainDatabase().string() + ".copying";
    std::filesystem::create_directories(blocker / "taken");

    EXPECT_EQ(migrateFrom1_2(), (MigrationTaskResult{false, false}));
    EXPECT_FALSE(std::filesystem::exists(mainDatabase())) << "no empty library took the old one's place";
    EXPECT_EQ(m_log.count("Pre-upgrade 1.2 -> 2.0 migration failed: "), 1u);
    EXPECT_EQ(m_reports.ofType("Failed-Data-Migration").size(), 1u);
    EXPECT_EQ(m_reports.typedOfType(problem_reports::ClientSelfUpdateFailedType::typeText).size(), 1u);

    std::filesystem::remove_all(blocker);
    EXPECT_EQ(migrateFrom1_2(), (MigrationTaskResult{true, false}));
    expectLegacyLibraryCopied();
}

// The same when the disk has room for only half of the copy: a run in a process whose files may
// not grow past that size.
TEST_F(MigrationTaskTest, ACopyThatRunsOutOfRoomFailsTheRunAndTheNextStartCopiesIt)
{
    prepareLegacyLibrary();
    const auto room = static_cast<rlim_t>(std::filesystem::file_size(m_folder / "tolvan.db") / 2);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(3);
        }
        ::_exit(migrateFrom1_2().exitStatus ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(std::filesystem::exists(mainDatabase()));
    EXPECT_FALSE(std::filesystem::exists(mainDatabase().string() + ".copying"));

    EXPECT_EQ(migrateFrom1_2(), (MigrationTaskResult{true, false}));
    expectLegacyLibraryCopied();
}

// A busy or locked database (a failed commit among them) says nothing of its content: the run
// fails and the user's database stays, however the failure is wrapped.
TEST_F(MigrationTaskTest, AnUnreachableDatabaseFailsTheRunAndIsNeverReplaced)
{
    const std::vector<std::function<void()>> failures = {
        [] { throw sql_fundamentals::DatabaseUnavailableError("database is locked"); },
        [] {
            throw sql_fundamentals::GeneralDatabaseError(
                "Could not commit the session 'step'.", sql_fundamentals::DatabaseUnavailableError("database is busy"));
        },
    };
    execute("INSERT INTO Products (id) VALUES (7)");
    reopenDatabase();
    for (const auto& failure : failures) {
        // Each run's report is looked at; the ten minutes between two of a type are not.
        problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
        VersionMigration failing = recordingStep("2.0.5", "post", m_calls);
        failing.migration = failure;

        const MigrationTaskResult result = run("2.0.1", {failing});

        EXPECT_EQ(result, (MigrationTaskResult{false, false}));
        EXPECT_FALSE(std::filesystem::exists(m_folder / "tolvan.db.corrupt"));
        EXPECT_THAT(rows("SELECT id FROM Products WHERE id = 7"), testing::ElementsAre("7"));
    }
    EXPECT_EQ(m_log.count("Migrate data failed; the tolvan database could not be reached and is kept."), 2u);
    EXPECT_EQ(m_reports.ofType("Failed-Data-Migration").size(), 2u);
}

TEST_F(MigrationTaskTest, AFailingStepFailsTheRunAndKeepsTheDatabase)
{
    VersionMigration failing = recordingStep("2.0.5", "post", m_calls);
    failing.migration = [] { throw std::runtime_error("x"); };
    execute("INSERT INTO Products (id) VALUES (7)");
    reopenDatabase();

    const MigrationTaskResult result = run("2.0.1", {failing});

    EXPECT_EQ(result, (MigrationTaskResult{false, false}));
    EXPECT_EQ(m_log.count("Data migration execution failed with: x"), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "tolvan.db.corrupt"));
    EXPECT_THAT(rows("SELECT id FROM Products WHERE id = 7"), testing::ElementsAre("7"));
    const auto legacy = m_reports.ofType("Failed-Data-Migration");
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].properties().at("error"), "Unexpected failure during data migration.");
    EXPECT_EQ(legacy[0].properties().at("migratedFrom"), "2.0.1");
    const auto reports = m_reports.typedOfType(problem_reports::ClientSelfUpdateFailedType::typeText);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties().at("cpp_exception"), "x");
}

TEST_F(MigrationTaskTest, AVersionTextThatDoesNotParseFailsTheRunWithoutAWindow)
{
    struct Case {
        const char* version;
        const char* message;
    };
    for (const Case& testCase : std::vector<Case>{
             {"2", "The version '2' does not conform to the format Major.Minor.[Patch.Build]."},
             {"1.2.3.4.5", "The version '1.2.3.4.5' does not conform to the format Major.Minor.[Patch.Build]."},
             {"2.x", "Failed to convert the version '2.x' to integers."},
         }) {
        problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
        EXPECT_EQ(run(testCase.version, {recordingStep("2.0.5", "post", m_calls)}), (MigrationTaskResult{false, false}))
            << testCase.version;
        EXPECT_EQ(m_log.count(std::string("Data migration failed with: ") + testCase.message), 1u) << testCase.version;
        const auto legacy = m_reports.ofType("Failed-Data-Migration");
        ASSERT_FALSE(legacy.empty());
        EXPECT_EQ(legacy.back().properties().at("migratedFrom"), testCase.version);
    }
    EXPECT_EQ(m_window.shown, 0);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_FALSE(std::filesystem::exists(backup()));
}

TEST_F(MigrationTaskTest, NothingDueEndsTheRunAtOnce)
{
    EXPECT_EQ(run("2.0.68", {recordingStep("2.0.68", "post", m_calls)}), (MigrationTaskResult{true, false}));
    EXPECT_EQ(m_log.count("No data migration needed for version 2.0.68."), 1u);
    EXPECT_EQ(m_window.shown, 0);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_FALSE(std::filesystem::exists(backup()));
}

TEST_F(MigrationTaskTest, TheWaitingThreadKeepsHandlingEventsAndAnyThreadMayWait)
{
    std::mutex mutex;
    std::condition_variable handled;
    bool eventHandled = false;
    VersionMigration waiting = recordingStep("2.0.5", "post", m_calls);
    // The step goes on only once the waiting thread has handled an event posted to it.
    waiting.migration = [&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                const std::lock_guard lock(mutex);
                eventHandled = true;
                handled.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex);
        handled.wait(lock, [&eventHandled] { return eventHandled; });
        m_calls.push_back("post");
    };
    m_database.reset();
    const testing_support::RecordingPlan plan({}, m_folder.string(), {waiting}, m_calls, false);
    EXPECT_EQ(runMigrationTask(Version("2.0"), plan), (MigrationTaskResult{true, false}));
    EXPECT_THAT(m_calls, testing::ElementsAre("post", "verifyDatabases"));

    // Without the application's thread there is no event loop to run: the wait is a plain one.
    m_calls.clear();
    const testing_support::RecordingPlan plain({}, m_folder.string(), {recordingStep("2.0.5", "post", m_calls)},
                                               m_calls, false);
    MigrationTaskResult result;
    std::thread other([&result, &plain] { result = runMigrationTask(Version("2.0"), plain); });
    other.join();
    EXPECT_EQ(result, (MigrationTaskResult{true, false}));
    EXPECT_THAT(m_calls, testing::ElementsAre("post", "verifyDatabases"));
}

TEST_F(MigrationTaskTest, AnExceptionOfNoStandardTypeFailsTheRun)
{
    VersionMigration throwing = recordingStep("2.0.5", "post", m_calls);
    throwing.migration = [] { throw 42; };
    m_database.reset();
    const testing_support::RecordingPlan plan({}, m_folder.string(), {throwing}, m_calls, false);

    EXPECT_EQ(runMigrationTask(Version("2.0"), plan, "2.0"), (MigrationTaskResult{false, false}));
    EXPECT_EQ(m_log.count("Data migration execution failed with an unknown error."), 1u);
    ASSERT_EQ(m_reports.ofType("Failed-Data-Migration").size(), 1u);
}

}  // namespace
}  // namespace tolvan::data_migration
