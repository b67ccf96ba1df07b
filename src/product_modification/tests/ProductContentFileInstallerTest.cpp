/*
 * Exercises ProductContentFileInstaller by letting it start small recording programs in temporary
 * game, support and dependency folders. Each program adds its path and arguments to a shared log
 * when it runs, and the tests read that log back to check which programs ran, in what order and
 * with which arguments. One fixture covers install and update and swaps the process-wide problem
 * reporting for a recorder. The other fills the main database first, because the uninstall call
 * receives only product ids and folders and has to find the uninstaller in the stored data.
 */
#include "product_modification/ProductContentFileInstaller.h"

#include "content_system/InstalledFilesStore.h"
#include "fundamentals/PauseSignal.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "process_launching/ProcessErrors.h"
#include "product_management/ProductManagementErrors.h"
#include "product_modification/tests/ProductOperationsTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/ManualClock.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvan::product_modification {
namespace {

namespace fs = std::filesystem;
using content_system::ProductContents;
using content_system_base::QovSuppliedDependency;
using fundamentals::ProductId;
using testing_support::contentsOf;
using testing_support::recordedRuns;
using testing_support::writeRecordingProgram;

// Dependencies of the tests' builds: one installed from the game folder, one shared by all games and
// one without an installer.
ProductContents installerTestContents()
{
    auto contents = contentsOf("1");
    contents.addBaseContent(testing_support::gameFile("bin/game", "m"));
    contents.addBaseContent(testing_support::executableSupportFile("tools/setup", {"--x"}));
    // The two spaces in "a  b" are deliberate: the command line must split into "a" and "b" with
    // no empty argument between them.
    contents.addDependency(QovSuppliedDependency("Local", {}, {"setup/run", "a  b"}));
    // The path begins with __redist, and the tests expect this program under the dependencies
    // folder, while setup/run above is expected under the game folder.
    contents.addDependency(QovSuppliedDependency("Shared", {}, {"__redist/shared/run", ""}));
    contents.addDependency(QovSuppliedDependency("Bare", {}, {"", ""}));
    return contents;
}

// Sets up the folders, programs and reporting hooks for the install and update tests. The contents
// are built in memory, so no database is needed.
class InstallerRunsTest : public ::testing::Test {
protected:
    InstallerRunsTest()
    {
        // Both hooks sit on singletons that outlive a single test, so the destructor has to undo
        // them.
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&m_clock);
        problem_reports::ProblemReportSender::instance().setTransportForTesting(m_reports);
        for (const fs::path& program : {m_game / "setup/run", m_dependencies / "__redist/shared/run",
                                        m_dependencies / "__redist/ISI/isi", m_support / "1/tools/setup"}) {
            writeRecordingProgram(program, m_log);
        }
    }

    ~InstallerRunsTest() override
    {
        // The destructor body runs before the members are destroyed, so the reporter lets go of
        // the address of m_clock while the clock still exists.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    }

    // Builds the argument list expected for a support installer or script interpreter run. The
    // program's own argument comes last, after the five standard ones.
    std::vector<std::string> installerArguments(const std::string& productId, const std::string& own) const
    {
        return {"--install",          "--install-path=" + m_game.string(),
                "--language=english", "--productId=" + productId,
                "--version-name=v1",  own};
    }

    test_support::TemporaryDirectory m_folder;
    // The paths below are initialised from m_folder, so they must stay declared after it.
    const fs::path m_game = m_folder / "G";
    const fs::path m_support = m_folder / "S";
    const fs::path m_dependencies = m_folder / "D";
    const fs::path m_log = m_folder / "runs.log";
    test_support::ManualSteadyClock m_clock;
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> m_reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    ProductContentFileInstaller m_installer;
};

TEST_F(InstallerRunsTest, InstallRunsDependencyInstallersThenSupportInstallers)
{
    const auto contents = installerTestContents();
    service_library::LogCapture capture;
    m_installer.runInstall(m_game.string(), m_support.string(), m_dependencies.string(), contents, contents, false,
                           fundamentals::PauseSignal::nonPauseable_);
    const auto runs = recordedRuns(m_log);
    // An assertion rather than an expectation, because the indexing below would read past the end
    // if fewer runs were recorded.
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[0].program, (m_game / "setup/run").string());
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(runs[1].program, (m_dependencies / "__redist/shared/run").string());
    // Dependency installers get only their own arguments. The standard --install list appears for
    // the support installer in the third run, not here.
    EXPECT_TRUE(runs[1].arguments.empty());
    EXPECT_EQ(runs[2].program, (m_support / "1/tools/setup").string());
    EXPECT_EQ(runs[2].arguments, installerArguments("1", "--x"));
    // A dependency with an empty executable is logged and skipped. It is neither an error nor a
    // problem report, as the empty report list below confirms.
    EXPECT_TRUE(capture.contains("Dependency Bare did not specify executable."));
    // The interpreter program exists on disk in this fixture, but these contents list no ISI
    // dependency, so it must not run.
    EXPECT_TRUE(capture.contains("Script Interpreter not found in ProductContents '1'."));
    EXPECT_TRUE(m_reports->reports().empty());
}

TEST_F(InstallerRunsTest, ScriptInterpreterRunsForTheBaseThenEachDlcInTextOrder)
{
    auto contents = contentsOf("1");
    contents.addDlcContent(ProductId("10"), testing_support::gameFile("ten", "m10"));
    // Ids are ordered as text, so "10" comes before "9"; numeric order would give 9 and then 10.
    contents.addDlcContent(ProductId("9"), testing_support::gameFile("nine", "m9"));
    contents.addDependency(QovSuppliedDependency("ISI", {}, {"__redist/ISI/isi", "--quiet"}));
    m_installer.runInstall(m_game.string(), m_support.string(), m_dependencies.string(), contents, contents, false,
                           fundamentals::PauseSignal::nonPauseable_);
    const auto runs = recordedRuns(m_log);
    ASSERT_EQ(runs.size(), 3U);
    for (std::size_t index = 0; index < runs.size(); ++index) {
        EXPECT_EQ(runs[index].program, (m_dependencies / "__redist/ISI/isi").string());
        EXPECT_EQ(runs[index].arguments,
                  installerArguments(std::vector<std::string>{"1", "10", "9"}[index], "--quiet"));
    }
}

TEST_F(InstallerRunsTest, AFailingInstallerIsReportedAndNothingLaterStarts)
{
    // The recording program takes its exit code from the .code file beside it, so setup/run is
    // logged and then fails with 3.
    test_support::writeFileContents(m_game / "setup/run.code", "3\n");
    const auto contents = installerTestContents();
    try {
        m_installer.runInstall(m_game.string(), m_support.string(), m_dependencies.string(), contents, contents, false,
                               fundamentals::PauseSignal::nonPauseable_);
        ADD_FAILURE() << "the failure passed unnoticed";
    } catch (const process_launching::ProcessError& error) {
        EXPECT_EQ(error.exitCode(), 3);
        // The expected report is built from the caught error's own message, which ties the two
        // together without fixing the message text here.
        const std::vector<problem_reports::LegacyProblemReport> expected{problem_reports::LegacyProblemReport(
            "Dependency-Installation-Failure", {{"error", error.message()}}, {}, {"com.qov.tolvan.ClientService.log"})};
        EXPECT_EQ(m_reports->reports(), expected);
    }
    // The single run is the failing setup/run itself. Neither the shared dependency nor the
    // support installer was started after it.
    EXPECT_EQ(recordedRuns(m_log).size(), 1U);
}

TEST_F(InstallerRunsTest, UpdateRunsDependencyInstallersOnlyWhenRepairingAndGoesOnPastTheirFailure)
{
    test_support::writeFileContents(m_game / "setup/run.code", "3\n");
    const auto contents = installerTestContents();
    struct Row {
        bool repair;
        std::vector<std::string> programs;
    };
    // With repair on, setup/run fails and the shared dependency is missing from the list: the
    // failure ends the dependency step, but the support installer still runs. With repair off,
    // that step is skipped entirely.
    const std::vector<Row> rows{
        {false, {(m_support / "1/tools/setup").string()}},
        {true, {(m_game / "setup/run").string(), (m_support / "1/tools/setup").string()}},
    };
    for (const Row& row : rows) {
        // Both rows write to the same log, so runs from the first row would otherwise be counted
        // in the second.
        fs::remove(m_log);
        service_library::LogCapture capture;
        m_installer.runUpdate(m_game.string(), m_support.string(), m_dependencies.string(), contents,
                              fundamentals::PauseSignal::nonPauseable_, false, row.repair);
        std::vector<std::string> programs;
        for (const auto& run : recordedRuns(m_log)) {
            programs.push_back(run.program);
        }
        EXPECT_EQ(programs, row.programs) << row.repair;
        // Checks both directions: the failure is logged when repairing, and the message is absent
        // when no dependency installer was tried.
        EXPECT_EQ(capture.contains("Dependency error occurred during update of product 1. Error: "), row.repair);
    }
}

// The uninstallers recorded in the main database for product 1 and its DLC 2.
class SpecificUninstallTest : public test_support::MainDatabaseTest {
protected:
    SpecificUninstallTest()
    {
        // Product 1 goes in before product 2, which names it as parent. The build id 77 is the
        // same in the language row and the installed row.
        execute("INSERT INTO Products (id) VALUES (1)");
        execute("INSERT INTO Products (id, parentId) VALUES (2, 1)");
        // The language id is looked up by code, so this insert adds no row if Languages has no
        // en-US entry.
        execute("INSERT INTO AvailableLanguages (id, productId, buildId, languageId) SELECT 1, 1, 77, id FROM "
                "Languages WHERE code = 'en-US'");
        execute("INSERT INTO InstalledProducts (productId) VALUES (1)");
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId, buildId) SELECT 1, 2, id, '/G', 7, 77 FROM Languages WHERE code = 'en-US'");
        auto contents = contentsOf("1");
        contents.addBaseContent(testing_support::gameFile("bin/game", "m"));
        auto uninstaller = testing_support::executableSupportFile("uninstall/run", {"--silent"});
        uninstaller->addChunk("c", "c", 3, "u", 4, 0, 0);
        // The uninstaller belongs to DLC 2 alone, so product 1 is recorded without one.
        contents.addDlcContent(ProductId("2"), std::move(uninstaller));
        content_system::serializeInstalledFiles(contents, *m_database);
        reopenDatabase();
        writeRecordingProgram(m_support / "2/uninstall/run", m_log);
    }

    // The base product is always 1; only the product being uninstalled varies.
    void uninstall(const std::string& productId)
    {
        ProductContentFileInstaller().runSpecificUninstall(ProductId("1"), ProductId(productId), m_game.string(),
                                                           m_support.string(), true);
    }

    const fs::path m_game = m_folder / "G";
    const fs::path m_support = m_folder / "S";
    const fs::path m_log = m_folder / "runs.log";
};

TEST_F(SpecificUninstallTest, RunsTheRecordedUninstallerWithQuotedValues)
{
    service_library::LogCapture capture;
    uninstall("2");
    const auto runs = recordedRuns(m_log);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].program, (m_support / "2/uninstall/run").string());
    // The quotation marks are part of the argument values, unlike in the install arguments. The
    // recorded --silent follows the standard arguments.
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"--uninstall", "--install-path=\"" + m_game.string() + "\"",
                                                           "--base-productId=\"1\"", "--productId=\"2\"", "--silent"}));
    EXPECT_TRUE(capture.contains("The internal game saves will not be kept."));

    // Product 1 is known but has no uninstaller, which is logged and not treated as an error. The
    // run count stays at 1, left over from the call for product 2.
    uninstall("1");
    EXPECT_TRUE(capture.contains("Uninstaller for product 1 was not found. Will not attempt to run anything."));
    EXPECT_EQ(recordedRuns(m_log).size(), 1U);
}

TEST_F(SpecificUninstallTest, AMissingUninstallerOrFailingRunIsAnError)
{
    // The failing run is tested first because it needs the program in place; the next step deletes
    // it.
    test_support::writeFileContents(m_support / "2/uninstall/run.code", "1\n");
    EXPECT_THROW(uninstall("2"), process_launching::ProcessError);
    // The database still names the uninstaller, so a missing file gives ProductUninstallError with
    // the full path, not the ProcessError of a failed run.
    fs::remove(m_support / "2/uninstall/run");
    try {
        uninstall("2");
        ADD_FAILURE() << "a missing uninstaller was run";
    } catch (const product_management::ProductUninstallError& error) {
        EXPECT_EQ(error.message(), "Running the uninstaller for the product '2' is not possible. The system cannot "
                                   "find the command '" +
                                       (m_support / "2/uninstall/run").string() + "'.");
    }
    // Product 3 is not in the recorded contents at all, which differs from a known product without
    // an uninstaller: it throws instead of logging.
    EXPECT_THROW(uninstall("3"), std::out_of_range);
}

}  // namespace
}  // namespace tolvan::product_modification
