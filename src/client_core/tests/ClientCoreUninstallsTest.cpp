#include "client_core/tests/ClientCoreOperationsFixture.h"

#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "client_core/tasks/RemoveGameFromDbTask.h"
#include "fundamentals/Language.h"
#include "process_launching/tests/ChildProcesses.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductOperationResult.h"
#include "product_modification/ProductState.h"
#include "scheduling/JobActions.h"
#include "scheduling/JobType.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/FileContents.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TolvanClient::core_operations_test {
namespace {

using tolvan::product_management::ProductOperationResult;
using tolvan::product_management::UpdateCheckMode;
using tolvan::scheduling::JobState;
using tolvan::scheduling::JobType;

class ClientCoreUninstallsTest : public CoreOperationsTest {
protected:
    static void reportJob(const std::string& product, JobType type, JobState state)
    {
        tolvan::scheduling::JobProgress progress;
        tolvan::scheduling::JobPresentationList jobs{std::make_shared<const tolvan::scheduling::JobPresentationData>(
            tolvan::scheduling::JobPresentationData{3, tolvan::scheduling::JobClassification(type, ProductId(product)),
                                                    state, tolvan::localization::LocalizedMessage("game_title"),
                                                    "/games/" + product, progress})};
        tolvan::scheduling::JobStateMonitor::Instance().handleAction(tolvan::scheduling::JobQueueStateChanged(jobs));
    }
};

TEST_F(ClientCoreUninstallsTest, AProductCheckWaitsForAJobThatChangesTheProduct)
{
    struct Row {
        JobType type;
        JobState state;
        bool checked;
    };
    const std::vector<Row> rows = {
        {JobType::ProductUpdate, JobState::Running, false},      {JobType::ProductInstall, JobState::Scheduled, false},
        {JobType::LegacyProductSync, JobState::Deleting, false}, {JobType::ProductUpdate, JobState::Stopping, false},
        {JobType::ExtrasDownload, JobState::Running, true},      {JobType::CloudSavesBackup, JobState::Running, true},
        {JobType::ProductUpdate, JobState::Completed, true},     {JobType::ProductInstall, JobState::Failed, true},
    };
    for (const Row& row : rows) {
        checks.clear();
        reportJob("7", row.type, row.state);
        tolvan::service_library::LogCapture capture;
        operations->scheduleSingleProductCheckTask("x", ProductId("7"), UpdateCheckMode::ForceUpdate);
        const std::size_t skipped =
            capture.count("Skipping scheduling single product check task for product '7' (context: 'x') since there "
                          "is a scheduled/executing job that changes the product.");
        EXPECT_EQ(skipped, row.checked ? 0U : 1U) << static_cast<int>(row.type) << "/" << static_cast<int>(row.state);
        EXPECT_EQ(recordedChecks(), row.checked ? std::vector<std::string>{"x|7|2"} : std::vector<std::string>{});
    }
}

// A busy uninstaller (another game's uninstall) queues the uninstall behind it instead of dropping
// it: the game is held for it at once, and a removal from the library is refused while it waits.
TEST_F(ClientCoreUninstallsTest, ABusyUninstallerQueuesTheUninstallAndRefusesASecondRemovalWhileTheFirstWaits)
{
    storeProductName("5", "G");
    storeInstalled("5");
    blockUninstaller();
    tolvan::service_library::LogCapture capture;
    operations->scheduleUninstallProduct(ProductId("5"), false, true);
    EXPECT_EQ(tolvan::product_management::GameFileWriters::Instance()
                  .writer(ProductId("5"))
                  .valueOr(tolvan::product_management::GameFileWriter::Install),
              tolvan::product_management::GameFileWriter::Uninstall);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(capture.count("uninstallation because subsystem uninstaller is busy"), 0U);
    EXPECT_EQ(capture.count("The product 'G' (5) was scheduled for uninstallation."), 1U);

    capture.clear();
    EXPECT_FALSE(operations->scheduleRemovingGameFromDb(ProductId("5")));
    EXPECT_EQ(capture.count("was not scheduled"), 1U);
    EXPECT_EQ(capture.count("from the database was scheduled."), 0U)
        << "a refused removal is never logged as scheduled";
    EXPECT_FALSE(operations->productRemovedExternally(ProductId("5"), "G"));

    releaseUninstaller();
    ASSERT_TRUE(pumpUntil([this] { return listener.count("uninstallFinished:5:G:true") == 1; }));
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
}

// The decision of "uninstallComplete" (a game another program removed) in each state of the game:
// whatever holds it refuses, and only an installed, idle game leaves the library.
TEST_F(ClientCoreUninstallsTest, AGameRemovedByAnotherProgramLeavesTheLibraryOnlyWhenNothingHoldsIt)
{
    using tolvan::client_application::CommandDecision;
    using tolvan::product_management::GameFileWriter;
    using tolvan::product_management::GameFileWriters;
    auto& writers = GameFileWriters::Instance();
    const auto decide = [this](const std::string& id) {
        CommandDecision decided;
        operations->handleExternalCommand(
            {ProductId(id), tolvan::client_application::ExternalCommand::Type::UninstallationCompleted},
            tolvan::client_application::CommandDecisionSink(
                [&decided](const CommandDecision& decision) { decided = decision; }, CommandDecision{}));
        return decided;
    };
    const auto noProcess = [] { return false; };
    const std::string notScheduled = ": its removal from the library is not scheduled; try again once that has ended";
    struct Row {
        std::string state;
        std::function<std::shared_ptr<void>()> hold;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"its install changes its files",
         [&] { return std::shared_ptr<void>(writers.tryClaim(ProductId("8"), GameFileWriter::Install, noProcess)); },
         "product 8 is being installed" + notScheduled},
        {"its update changes its files",
         [&] { return std::shared_ptr<void>(writers.tryClaim(ProductId("8"), GameFileWriter::Update, noProcess)); },
         "product 8 is being updated" + notScheduled},
        {"another change holds its lock",
         [] {
             auto& locker = tolvan::product_management::ProductLocker::Instance();
             return std::shared_ptr<void>(
                 new tolvan::product_management::ProductLock(locker.lock(ProductId("8"), "test")),
                 [](void* lock) { delete static_cast<tolvan::product_management::ProductLock*>(lock); });
         },
         "product 8 is being changed" + notScheduled},
        {"its launch is under way",
         [&writers] {
             EXPECT_FALSE(writers.beginLaunch(ProductId("8")));
             return std::shared_ptr<void>(nullptr, [&writers](void*) { writers.launchEnded(ProductId("8")); });
         },
         "product 8 is running: its removal from the library is not scheduled; quit it first"},
    };
    storeProductName("8", "G");
    storeInstalled("8");
    for (const Row& row : rows) {
        const auto held = row.hold();
        const CommandDecision decision = decide("8");
        EXPECT_EQ(decision.kind, CommandDecision::Kind::Refused) << row.state;
        EXPECT_EQ(decision.text, row.reason) << row.state;
    }
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("8")));

    // Never in the library: nothing to remove.
    const CommandDecision unknown = decide("9");
    EXPECT_EQ(unknown.kind, CommandDecision::Kind::Refused);
    EXPECT_EQ(unknown.text, "product 9 is not installed: there is nothing to remove from the library");

    // Installed and idle: taken, and held against installs, updates and launches until it is gone.
    blockUninstaller();
    const CommandDecision taken = decide("8");
    EXPECT_EQ(taken.kind, CommandDecision::Kind::Taken);
    EXPECT_EQ(taken.text, "product 8 is scheduled for removal from the library");
    EXPECT_EQ(writers.writer(ProductId("8")).valueOr(GameFileWriter::Install), GameFileWriter::Uninstall);
    EXPECT_EQ(writers.beginLaunch(ProductId("8")).valueOr(GameFileWriter::Install), GameFileWriter::Uninstall);
    const CommandDecision again = decide("8");
    EXPECT_EQ(again.kind, CommandDecision::Kind::Refused);
    EXPECT_EQ(again.text, "product 8 is being uninstalled" + notScheduled);
    releaseUninstaller();
    ASSERT_TRUE(pumpUntil([this] { return listener.count("uninstallFinished:8:G:true") == 1; }));
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("8")));
    EXPECT_FALSE(writers.writer(ProductId("8")));
}

// Once the sub-systems are down, the uninstaller refuses the task: the answer is that nothing was
// scheduled, and the game stays, as the page is told.
TEST_F(ClientCoreUninstallsTest, AnUninstallRefusedByTheStoppedSubSystemsIsLoggedAsNotScheduled)
{
    storeProductName("5", "G");
    storeInstalled("5");
    stopSubSystems();
    tolvan::service_library::LogCapture capture;
    operations->scheduleUninstallProduct(ProductId("5"), false, true);
    ASSERT_TRUE(pumpUntil([&capture] { return capture.contains("scheduled for uninstallation."); }));
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(capture.count("The uninstallation task of game G (5) was refused: 2."), 1U);
    EXPECT_EQ(capture.count("The product 'G' (5) was not scheduled for uninstallation."), 1U);
    EXPECT_EQ(capture.count("The product 'G' (5) was scheduled for uninstallation."), 0U);
    EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
    EXPECT_EQ(listener.count("uninstallFinished:5:G:true"), 0U);
    EXPECT_EQ(listener.count("uninstallFinished:5:G:false"), 1) << "the page shows the game installed again";
}

TEST_F(ClientCoreUninstallsTest, AnUninstallRemovesTheFilesAndThenTheGameFromTheDatabase)
{
    storeProductName("5", "G");
    storeInstalled("5");
    tolvan::user_library::ProductOperationResultStorage::Instance().addResult(
        tolvan::fundamentals::GameReleaseKey(ProductId("5")), tolvan::user_library::ProductOperationType::Install,
        ProductOperationResult::Success);
    std::filesystem::create_directories(m_folder / "game5");
    core_test::markInstalledByTheClient("5", m_folder / "game5");
    testing::internal::CaptureStdout();
    operations->scheduleUninstallProduct(ProductId("5"), false, false);
    const bool finished = pumpUntil([this] { return listener.count("uninstallFinished:5:G:true") == 1; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "G uninstalled\n");
    ASSERT_TRUE(finished);
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
    EXPECT_FALSE(tolvan::user_library::ProductOperationResultStorage::Instance().resultForOperationType(
        tolvan::fundamentals::GameReleaseKey(ProductId("5")), tolvan::user_library::ProductOperationType::Install));
}

// The record names a folder the client cannot prove it installed: a copy the user took in (the
// mark of the folder installed copied with it), a folder of the user's of the manifest's name, a
// link to the folder installed. Nothing of it is removed, the game leaves the library, and the
// end line names the folder that stays and why.
TEST_F(ClientCoreUninstallsTest, AnUninstallOfAFolderTheClientDidNotInstallLeavesItAndSaysWhy)
{
    namespace fs = std::filesystem;
    struct Row {
        std::string kind;
        std::function<fs::path(const fs::path& installed)> named;
        std::string why;
        // Whether the folder installed keeps its files (the record names another folder).
        bool installedStays = true;
    };
    const std::vector<Row> rows{
        {"a copy",
         [](const fs::path& installed) {
             fs::copy(installed, installed.parent_path() / "copy5", fs::copy_options::recursive);
             return installed.parent_path() / "copy5";
         },
         "it is another folder than the one the client installed (a copy, or a folder made in its place)"},
        {"a folder of the user's",
         [](const fs::path& installed) {
             tolvan::test_support::writeFileContents(installed.parent_path() / "Harbour Lights" / "notes.txt", "mine");
             return installed.parent_path() / "Harbour Lights";
         },
         "it is another folder than the one the client installed (a copy, or a folder made in its place)"},
        {"a link",
         [](const fs::path& installed) {
             fs::create_directory_symlink(installed, installed.parent_path() / "link5");
             return installed.parent_path() / "link5";
         },
         "it is a link or no folder, so it is not the folder the client installed"},
        {"the folder installed, holding another game's install",
         [](const fs::path& installed) {
             tolvan::test_support::writeFileContents(installed / "Tiny Lantern" / "saves" / "slot1", "theirs");
             core_test::markInstalledByTheClient("6", installed / "Tiny Lantern");
             return installed;
         },
         "not all it holds could be removed (a volume mounted in it stays, so does another install's folder in it, "
         "and what the client may not remove)",
         false},
    };
    storeProductName("5", "G");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const int ends = listener.count("uninstallFinished:5:G:true");
        const fs::path installed = m_folder / "game5";
        fs::remove_all(installed);
        tolvan::test_support::writeFileContents(installed / "game.dat", "game");
        storeInstalled("5");
        const fs::path named = row.named(installed);
        {
            const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("5"), "test");
            auto record = tolvan::product_management::InstalledProducts::Instance().product(ProductId("5"));
            tolvan::product_management::InstalledProduct moved(record.buildIdentification, record.generation(),
                                                               named.string(), record.settings, record.configuration,
                                                               record.installationDate());
            tolvan::product_management::InstalledProducts::Instance().store(moved, lock, session());
            refreshDatabase();
        }
        testing::internal::CaptureStdout();
        operations->scheduleUninstallProduct(ProductId("5"), false, false);
        const bool finished =
            pumpUntil([this, ends] { return listener.count("uninstallFinished:5:G:true") == ends + 1; });
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "G left the library; its folder '" + named.string() + "' was left on the disk: " + row.why + "\n");
        ASSERT_TRUE(finished);
        EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
        EXPECT_TRUE(fs::exists(fs::symlink_status(named)));
        if (row.installedStays) {
            EXPECT_EQ(tolvan::test_support::readFileContents(installed / "game.dat"), "game")
                << "the folder installed is no folder the record names";
        } else {
            EXPECT_FALSE(fs::exists(installed / "game.dat"));
            EXPECT_EQ(tolvan::test_support::readFileContents(installed / "Tiny Lantern" / "saves" / "slot1"), "theirs");
        }
        fs::remove_all(named);
    }
}

TEST_F(ClientCoreUninstallsTest, AFailedUninstallKeepsTheGameOnlyWhenItIsStillThere)
{
    struct Row {
        ProductOperationResult result;
        bool installed;
        std::string call;
        bool stays;
        // The line on the client's output that tells the uninstall's end.
        std::string line;
    };
    // In this order: the first removes the game, so the second finds it gone.
    const std::vector<Row> rows = {
        {ProductOperationResult::FailDiskAccessProblem, true, "uninstallFinished:5:G:true", false,
         "G could not be uninstalled; files of it may be left (see the client's log), and it is no longer in the "
         "library\n"},
        {ProductOperationResult::FailedRunningProcess, false, "uninstallFinished:5:G:false", false,
         "G was not uninstalled: it is running\n"},
        {ProductOperationResult::AbortOnUserRequest, true, "uninstallFinished:5:G:false", true,
         "G was not uninstalled: it was cancelled\n"},
    };
    for (const Row& row : rows) {
        storeProductName("5", "G");
        if (row.installed) {
            storeInstalled("5", {ProductId("6")});
        }
        listener.calls.clear();
        listener.lastDlcs.clear();
        testing::internal::CaptureStdout();
        operations->handleUninstallerGameFailure(ProductId("5"), row.result);
        const bool finished = pumpUntil([&] { return listener.count(row.call) == 1; });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.line) << static_cast<int>(row.result);
        ASSERT_TRUE(finished) << static_cast<int>(row.result);
        // The removal reports the DLCs it removed; a game that is gone has none.
        const std::set<ProductId> expectedDlcs =
            row.installed ? std::set<ProductId>{ProductId("6")} : std::set<ProductId>{};
        EXPECT_EQ(listener.lastDlcs, expectedDlcs) << static_cast<int>(row.result);
        EXPECT_EQ(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")), row.stays);
        const auto stored = tolvan::user_library::ProductOperationResultStorage::Instance().resultForOperationType(
            tolvan::fundamentals::GameReleaseKey(ProductId("5")),
            tolvan::user_library::ProductOperationType::Uninstall);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->result, row.result);
    }
}

TEST_F(ClientCoreUninstallsTest, ForgettingAProductDropsItsRowsAndAnUnknownOneIsRefused)
{
    storeInstalled("5");
    {
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("5"), "test");
        EXPECT_TRUE(operations->forgetProduct(ProductId("5"), lock));
    }
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
    refreshDatabase();
    EXPECT_FALSE(
        tolvan::sql_fundamentals::hasEntry(session(), tolvan::product_modification::ProductState(ProductId("5"))));
    tolvan::service_library::LogCapture capture;
    const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("8"), "test");
    EXPECT_FALSE(operations->forgetProduct(ProductId("8"), lock));
    EXPECT_EQ(capture.count("Cannot find product '8'."), 1U);
}

// Another operation keeps the product's lock past the schedule's wait: nothing of the game changes
// and the end is told, on the client's output and to the page, instead of the click being lost.
TEST_F(ClientCoreUninstallsTest, AnUninstallThatCannotLockTheProductIsToldAndLeavesTheGame)
{
    storeProductName("5", "G");
    storeInstalled("5", {ProductId("6")});
    std::filesystem::create_directories(m_folder / "game5");
    core_test::markInstalledByTheClient("5", m_folder / "game5");
    const auto held = tolvan::product_management::ProductLocker::Instance().lock(ProductId("5"), "installing");
    // The bound the schedule waits for the lock: here it runs out at once.
    uninstallStopBound = std::chrono::milliseconds(0);
    makeOperations(false);
    testing::internal::CaptureStdout();
    operations->scheduleUninstallProduct(ProductId("5"), false, false);
    const bool finished = pumpUntil([this] { return listener.count("uninstallFinished:5:G:false") == 1; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "G was not uninstalled: it is busy with another operation; try again once that has ended\n");
    ASSERT_TRUE(finished);
    EXPECT_EQ(listener.lastDlcs, std::set<ProductId>{ProductId("6")});
    EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "game5"));
    EXPECT_EQ(listener.count("uninstallFinished:5:G:true"), 0U);
}

// The stop came before any file went: the game stays installed and marked for uninstalling, which
// the next start's check of the product carries out; no line says it was not uninstalled.
TEST_F(ClientCoreUninstallsTest, AnUninstallTheStopCameBeforeStaysInstalledAndMarkedForTheNextStart)
{
    storeProductName("5", "G");
    storeInstalled("5");
    tolvan::product_modification::ProductState state(ProductId("5"));
    session() >> state;
    state.setOperationState(tolvan::product_modification::ProductOperationState::Uninstalling);
    session() << state;
    refreshDatabase();
    const tolvan::service_library::LogCapture capture;
    testing::internal::CaptureStdout();
    operations->handleUninstallerGameFailure(ProductId("5"), ProductOperationResult::ClientShutdown);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(capture.count("Game 5 was not uninstalled before the stop: its uninstall goes on at the next start."),
              1U);
    EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
    refreshDatabase();
    tolvan::product_modification::ProductState stored(ProductId("5"));
    session() >> stored;
    EXPECT_EQ(stored.operationState(), tolvan::product_modification::ProductOperationState::Uninstalling);
    EXPECT_EQ(listener.count("uninstallFinished:5:G:false"), 0U);
    EXPECT_EQ(listener.count("uninstallFinished:5:G:true"), 0U);
}

TEST_F(ClientCoreUninstallsTest, AnUninstallStartedOutsideIsRefusedForALockedOrUnknownProduct)
{
    storeInstalled("5");
    tolvan::service_library::LogCapture capture;
    {
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("5"), "installing");
        EXPECT_FALSE(operations->handleProductUninstallationStartedExternally(
            ProductId("5"), tolvan::client_application::CommandDecisionSink()));
    }
    EXPECT_EQ(capture.count("Unable to lock product with productId '5' assumed to have been invoked with an older "
                            "game installer."),
              1U);
    EXPECT_FALSE(operations->handleProductUninstallationStartedExternally(
        ProductId("9"), tolvan::client_application::CommandDecisionSink()));
    EXPECT_EQ(capture.count("Received external command 'uninstallStarted' for product '9' but it is not known."), 1U);
    refreshDatabase();
    tolvan::product_modification::ProductState state(ProductId("5"));
    session() >> state;
    EXPECT_EQ(state.operationState(), tolvan::product_modification::ProductOperationState::Nothing);
}

// A game whose folder is recorded through a link (a second disk's library linked into the home) or
// with repeated separators runs from the folder the kernel names: an uninstall said to be under way
// is refused and leaves no mark.
TEST_F(ClientCoreUninstallsTest, AnUninstallStartedOutsideOfARunningGameIsRefusedWhateverFormItsFolderIsRecordedIn)
{
    const std::filesystem::path base = std::filesystem::canonical(m_folder.path());
    std::filesystem::create_directories(base / "disk/Games/game5");
    std::filesystem::create_directory_symlink(base / "disk/Games", base / "Games");
    const tolvan::process_launching::testing_support::SleepingChild game(base / "disk/Games/game5/bin/game", {});
    for (const std::string& folder : {(base / "Games/game5").string(), base.string() + "/disk//Games/./game5/"}) {
        SCOPED_TRACE(folder);
        core_test::storeInstalledProduct(session(), "5", folder);
        refreshDatabase();
        tolvan::service_library::LogCapture capture;
        std::vector<tolvan::client_application::CommandDecision> decisions;
        EXPECT_FALSE(operations->handleProductUninstallationStartedExternally(
            ProductId("5"), tolvan::client_application::CommandDecisionSink(
                                [&decisions](const tolvan::client_application::CommandDecision& decision) {
                                    decisions.push_back(decision);
                                },
                                tolvan::client_application::CommandDecision())));
        EXPECT_EQ(capture.count(fmt::format(
                      "Refused uninstalling product '5': 1 process(es) run from its folder, the first {} ({}).",
                      game.pid(), game.executable().string())),
                  1U);
        ASSERT_EQ(decisions.size(), 1U);
        EXPECT_EQ(decisions[0].kind, tolvan::client_application::CommandDecision::Kind::Refused);
        refreshDatabase();
        tolvan::product_modification::ProductState state(ProductId("5"));
        session() >> state;
        EXPECT_EQ(state.operationState(), tolvan::product_modification::ProductOperationState::Nothing);
        EXPECT_TRUE(std::filesystem::exists(base / "disk/Games/game5/bin/game"));
    }
}

TEST_F(ClientCoreUninstallsTest, AnOfflineInstalledProductGetsTheFolderFixBeforeItsCheck)
{
    storeInstalled("5", {}, tolvan::product_modification::ProductInstallationState::OfflineUnplayable);
    storeInstalled("6");
    operations->scheduleInitialTasksForExternallyChangedGame(ProductId("6"));
    EXPECT_EQ(recordedChecks(), std::vector<std::string>{"installed externally changed game|6|2"});
    operations->scheduleInitialTasksForExternallyChangedGame(ProductId("5"));
    ASSERT_TRUE(pumpUntil([this] { return listener.count("state:5") == 1 && recordedChecks().size() == 2; }));
    EXPECT_EQ(recordedChecks()[1], "fixed privileges for offline game's directory|5|2");
    operations->scheduleInitialTasksForExternallyChangedGame(ProductId("404"));
    EXPECT_EQ(recordedChecks().size(), 2U);
}

TEST_F(ClientCoreUninstallsTest, ResultsOfOtherJobsAndRetriesBecomeTheirNotificationsAndChecks)
{
    operations->handleExtrasDownloadResult("Foo", "Soundtrack", ProductOperationResult::Success);
    operations->handleProductConfigurationStored(tolvan::product_management::ProductConfiguration(ProductId("5")));
    operations->handleProductStateChanged(ProductId("5"));
    operations->retryProductSync(ProductId("5"));
    ASSERT_TRUE(pumpUntil([this] { return listener.calls.size() == 3; }));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"extra:Foo:Soundtrack", "configurationStored", "state:5"}));
    EXPECT_EQ(recordedChecks(), std::vector<std::string>{"retrying product synchronisation|5|2"});
}

}  // namespace
// An uninstall asked for from the page while the game's install or update holds its files stops
// that work and goes on once it has let the files and the product go, instead of being refused:
// whichever of the two the stopped task lets go first (a task lets its lock go before its files),
// and however long the files outlast the lock.
TEST_F(ClientCoreUninstallsTest, AnUninstallFromThePageStopsTheChangeThatHoldsTheFilesAndThenGoes)
{
    using tolvan::product_management::GameFileWriter;
    using tolvan::product_management::GameFileWriters;
    for (const bool lockFirst : {true, false}) {
        SCOPED_TRACE(lockFirst ? "the lock goes first, the files once the uninstall waits for them"
                               : "the files go first");
        // A game of each row.
        const std::string id = lockFirst ? "5" : "7";
        const ProductId game(id);
        const std::filesystem::path folder = m_folder / ("game" + id);
        const auto ends = [this, &id](const char* how) {
            return listener.count("uninstallFinished:" + id + ":G:" + how);
        };
        storeProductName(id, "G");
        storeInstalled(id);
        std::filesystem::create_directories(folder);
        core_test::markInstalledByTheClient(id, folder);
        // As an update task holds the game: its files, then its lock.
        auto files = GameFileWriters::Instance().tryClaim(game, GameFileWriter::Update, [] { return false; });
        ASSERT_TRUE(files);
        // The handle is neither copied nor moved: it is made in place.
        std::unique_ptr<tolvan::product_management::ProductLock> lock(new tolvan::product_management::ProductLock(
            tolvan::product_management::ProductLocker::Instance().lock(game, "updating")));
        const tolvan::service_library::LogCapture capture;
        testing::internal::CaptureStdout();
        operations->scheduleUninstallProduct(game, false, false);
        bool waited = true;
        if (lockFirst) {
            lock.reset();
            // The product is free while the files are still held: the uninstall waits for them.
            waited = pumpUntil([&] {
                return capture.contains("The uninstallation of game G (" + id +
                                        ") waits for the files: it is being updated.") ||
                       ends("false") == 1;
            });
            files.reset();
        } else {
            files.reset();
            lock.reset();
        }
        const bool ended = pumpUntil([&] { return ends("true") + ends("false") == 1; });
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(waited && ended) << output;
        EXPECT_EQ(ends("true"), 1) << output;
        EXPECT_EQ(output, "G uninstalled\n");
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(game));
    }
}

// Two commands about games at once are decided through the record of who changes a game's files,
// each at once: the second about the same game meets the first's hold and is refused with its
// reason; one about another game is queued behind it and ends with its own line. No game is left
// marked as being uninstalled.
TEST_F(ClientCoreUninstallsTest, TwoCommandsAtOnceAreEachDecidedThroughTheGamesHold)
{
    using tolvan::client_application::CommandDecision;
    using tolvan::client_application::CommandDecisionSink;
    using tolvan::client_application::ExternalCommand;
    const auto command = [this](const std::string& id, ExternalCommand::Type type) {
        CommandDecision decided;
        operations->handleExternalCommand(
            {ProductId(id), type},
            CommandDecisionSink([&decided](const CommandDecision& decision) { decided = decision; },
                                CommandDecision{}));
        return decided;
    };
    const auto update = [this](const std::string& id, const std::string& name) {
        CommandDecision decided;
        operations->handleGameUpdateCommand(
            ProductId(id), name, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
            tolvan::fundamentals::nullOpt,
            CommandDecisionSink([&decided](const CommandDecision& decision) { decided = decision; },
                                CommandDecision{}));
        return decided;
    };
    const auto install = [this](const std::string& id, const std::string& name) {
        CommandDecision decided;
        operations->handleGameInstallCommand(
            ProductId(id), (m_folder / "Games").string(), tolvan::fundamentals::language::defaultClientLanguage, name,
            tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
            CommandDecisionSink([&decided](const CommandDecision& decision) { decided = decision; },
                                CommandDecision{}));
        return decided;
    };
    storeProductName("5", "G");
    storeInstalled("5");
    storeProductName("6", "H");
    storeInstalled("6");
    std::filesystem::create_directories(m_folder / "game5");
    core_test::markInstalledByTheClient("5", m_folder / "game5");
    std::filesystem::create_directories(m_folder / "game6");
    core_test::markInstalledByTheClient("6", m_folder / "game6");
    blockUninstaller();
    testing::internal::CaptureStdout();
    const std::string busy = ": its removal from the library is not scheduled; try again once that has ended";
    struct Row {
        std::string what;
        std::function<CommandDecision()> give;
        CommandDecision::Kind kind;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"uninstallStart of the idle game", [&] { return command("5", ExternalCommand::Type::UninstallationStarted); },
         CommandDecision::Kind::Taken, "G is being uninstalled"},
        {"uninstallComplete of the same game",
         [&] { return command("5", ExternalCommand::Type::UninstallationCompleted); }, CommandDecision::Kind::Refused,
         "product 5 is being uninstalled" + busy},
        {"uninstallStart of the same game again",
         [&] { return command("5", ExternalCommand::Type::UninstallationStarted); }, CommandDecision::Kind::Refused,
         "product 5 is busy with another operation; try again once it has ended"},
        {"updateGame of the same game", [&] { return update("5", "G"); }, CommandDecision::Kind::Refused,
         "G is busy with another change; try again once it has ended"},
        {"installGame of the same game", [&] { return install("5", "G"); }, CommandDecision::Kind::Refused,
         "G is being uninstalled; try again once that has ended"},
        {"uninstallStart of another game", [&] { return command("6", ExternalCommand::Type::UninstallationStarted); },
         CommandDecision::Kind::Taken, "H is being uninstalled"},
        {"uninstallComplete of that game", [&] { return command("6", ExternalCommand::Type::UninstallationCompleted); },
         CommandDecision::Kind::Refused, "product 6 is being uninstalled" + busy},
    };
    for (const Row& row : rows) {
        const CommandDecision decision = row.give();
        EXPECT_EQ(decision.kind, row.kind) << row.what;
        EXPECT_EQ(decision.text, row.text) << row.what;
    }
    releaseUninstaller();
    const bool ended = pumpUntil([this] {
        return listener.count("uninstallFinished:5:G:true") == 1 && listener.count("uninstallFinished:6:H:true") == 1;
    });
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(output, "G uninstalled\nH uninstalled\n");
    for (const std::string id : {"5", "6"}) {
        EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId(id))) << id;
        EXPECT_FALSE(std::filesystem::exists(m_folder / ("game" + id))) << id;
        EXPECT_FALSE(tolvan::product_management::GameFileWriters::Instance().writer(ProductId(id))) << id;
    }
    refreshDatabase();
    for (const auto& state :
         tolvan::sql_fundamentals::allEntries<tolvan::product_modification::ProductState>(session())) {
        EXPECT_FALSE(tolvan::product_modification::isUninstalling(state.operationState())) << state.productId().str();
    }
}

// A process that holds the game's folder (a shell with its working folder in it) refuses
// "uninstallStart" and "uninstallComplete", and the refusal names the holder of now: after the
// first shell has gone and another one came, the other one.
TEST_F(ClientCoreUninstallsTest, AnUninstallRefusedByAProcessInTheFolderNamesTheCurrentHolder)
{
    using tolvan::client_application::CommandDecision;
    using tolvan::client_application::CommandDecisionSink;
    using tolvan::client_application::ExternalCommand;
    using tolvan::process_launching::testing_support::DetachedShell;
    const auto command = [this](ExternalCommand::Type type) {
        CommandDecision decided;
        operations->handleExternalCommand(
            {ProductId("8"), type},
            CommandDecisionSink([&decided](const CommandDecision& decision) { decided = decision; },
                                CommandDecision{}));
        return decided;
    };
    storeProductName("8", "G");
    storeInstalled("8");
    const std::filesystem::path folder = m_folder / "game8";
    std::filesystem::create_directories(folder / "saves");
    const std::string shell = std::filesystem::canonical("/bin/sh").filename().string();
    const auto holder = [&folder, &shell](const DetachedShell& by) {
        return fmt::format("a process has its working folder in {}: {}, pid {}", folder.string(), shell, by.pid());
    };
    auto first = std::make_unique<DetachedShell>(folder / "saves", m_folder / "first.pid");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first shell" : "the second shell, the first gone");
        std::unique_ptr<DetachedShell> second;
        if (round == 1) {
            second = std::make_unique<DetachedShell>(folder / "saves", m_folder / "second.pid");
            first.reset();
        }
        const std::string named = holder(round == 0 ? *first : *second);
        const CommandDecision started = command(ExternalCommand::Type::UninstallationStarted);
        EXPECT_EQ(started.kind, CommandDecision::Kind::Refused);
        EXPECT_EQ(started.text, "G is running (" + named + "); quit it first, then uninstall it");
        const CommandDecision completed = command(ExternalCommand::Type::UninstallationCompleted);
        EXPECT_EQ(completed.kind, CommandDecision::Kind::Refused);
        EXPECT_EQ(completed.text,
                  "product 8 is running (" + named + "): its removal from the library is not scheduled; quit it first");
    }
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("8")));
}

}  // namespace TolvanClient::core_operations_test

namespace TolvanClient::core_operations_test {
namespace {

// A page's uninstall of a game whose update waits in the queue (behind another game's update)
// takes that job with it, as its own doing: the job never starts on the uninstalled game, and no
// failure of it is told; the other game's job is left as it was.
TEST_F(ClientCoreUninstallsTest, AnUninstallFromThePageTakesTheGamesQueuedJobsWithIt)
{
    using tolvan::client_application::CommandDecisionSink;
    using tolvan::fundamentals::nullOpt;
    storeProductName("1207", "Foo");
    storeInstalled("1207");
    storeProductName("5", "G");
    storeInstalled("5");
    std::filesystem::create_directories(m_folder / "game5");
    core_test::markInstalledByTheClient("5", m_folder / "game5");
    blockInstaller();
    startCoreQueue();
    operations->handleGameUpdateCommand(ProductId("1207"), "Foo", nullOpt, nullOpt, nullOpt, CommandDecisionSink());
    ASSERT_TRUE(pumpUntil([this] {
        const auto running = listener.listedJob(JobType::ProductUpdate, "1207");
        return running && running->state == JobState::Running;
    }));
    operations->handleGameUpdateCommand(ProductId("5"), "G", nullOpt, nullOpt, nullOpt, CommandDecisionSink());
    ASSERT_TRUE(pumpUntil([this] {
        const auto queued = listener.listedJob(JobType::ProductUpdate, "5");
        return queued && queued->state == JobState::Scheduled;
    }));
    testing::internal::CaptureStdout();
    operations->scheduleUninstallProduct(ProductId("5"), false, false);
    const bool ended = pumpUntil([this] {
        const auto queued = listener.listedJob(JobType::ProductUpdate, "5");
        return listener.count("uninstallFinished:5:G:true") == 1 && (!queued || queued->state == JobState::Removed);
    });
    // The other game's update goes on once the installer is free; the queue then has nothing of
    // the uninstalled game left to start.
    blocker->release();
    const bool otherEnded = pumpUntil([this] {
        const auto other = listener.listedJob(JobType::ProductUpdate, "1207");
        return !other || (other->state != JobState::Running && other->state != JobState::Scheduled);
    });
    ASSERT_TRUE(pumpUntilIdle());
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << output;
    ASSERT_TRUE(otherEnded) << output;
    EXPECT_EQ(output.find("G failed"), std::string::npos) << output;
    EXPECT_NE(output.find("G uninstalled\n"), std::string::npos) << output;
    EXPECT_EQ(listener.count("installFailed:5"), 0) << output;
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("5")));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "game5"));
    const auto left = listener.listedJob(JobType::ProductUpdate, "5");
    EXPECT_TRUE(!left || left->state == JobState::Removed) << static_cast<int>(left->state);
}

}  // namespace
}  // namespace TolvanClient::core_operations_test
