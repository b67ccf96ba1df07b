#include "client_core/tests/ClientCoreOperationsFixture.h"

#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "client_core/GameCommandTable.h"
#include "client_core/tests/TasksTestSupport.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "process_launching/tests/ChildProcesses.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "scheduling/JobType.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/FileContents.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace TolvanClient::core_operations_test {
namespace {

namespace fs = std::filesystem;
using tolvan::client_application::CommandDecision;
using tolvan::client_application::CommandDecisionSink;
using tolvan::client_application::ExternalCommand;
using tolvan::product_management::GameFileWriter;
using tolvan::product_management::GameFileWriters;
using tolvan::product_management::InstalledProducts;
using tolvan::product_modification::ProductOperationState;

// What holds the game when the writer comes, made as the client's own work makes it.
enum class Held {
    Idle,
    NotInstalled,
    Installing,
    Updating,
    Cancelling,
    UninstallWaiting,
    UninstallRunning,
    Running,
    Changing,
};

std::string heldName(Held held)
{
    switch (held) {
    case Held::Idle:
        return "Idle";
    case Held::NotInstalled:
        return "NotInstalled";
    case Held::Installing:
        return "Installing";
    case Held::Updating:
        return "Updating";
    case Held::Cancelling:
        return "Cancelling";
    case Held::UninstallWaiting:
        return "UninstallWaiting";
    case Held::UninstallRunning:
        return "UninstallRunning";
    case Held::Running:
        return "Running";
    case Held::Changing:
        return "Changing";
    }
    return "Unknown";
}

// What a writer's answer said: taken, joined to the work under way, or refused (nothing done).
using O = GameCommandOutcome;

// The writers this table drives: each gives its command for the game and says how it was answered.
// The rows of other writers (the jobs as they start, the tasks as they get the files) join this list.
struct Writer {
    GameCommand command;
    std::function<O(class GameHoldWritersTest&)> give;
};

class GameHoldWritersTest : public CoreOperationsTest,
                            public ::testing::WithParamInterface<std::tuple<std::size_t, Held>> {
public:
    static const std::vector<Writer>& writers();

    const ProductId game{"1207"};

    fs::path folder() const { return m_folder / "game1207"; }
    fs::path copy() const { return m_folder / "Copies" / "game1207"; }

    // A folder that holds the game as its mini-manifest names it.
    static void writeGame(const fs::path& where)
    {
        tolvan::test_support::writeFileContents(where / "Contents" / "Resources" / "qovgame-1207.info",
                                                tasks_test::taskTestMiniManifest("1207", "G"));
        tolvan::test_support::writeFileContents(where / "game.dat", "game");
    }

    CommandDecision::Kind command(ExternalCommand::Type type) { return externalCommand("1207", type).kind; }

    static O outcomeOf(CommandDecision::Kind kind)
    {
        switch (kind) {
        case CommandDecision::Kind::Taken:
            return O::Take;
        case CommandDecision::Kind::Joined:
            return O::Join;
        default:
            return O::Refuse;
        }
    }

    // The record of the game now: its folder, or empty when it is not in the library.
    std::string recordedFolder() const
    {
        const auto installed = InstalledProducts::Instance().tryProduct(game);
        return installed ? installed->installPath() : std::string("<none>");
    }

    ProductOperationState storedOperation()
    {
        refreshDatabase();
        tolvan::product_modification::ProductState state(game);
        session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
        return state.operationState();
    }

    // Makes the hold as the client's own work would, and checks that the game's hold says so.
    void hold(Held held)
    {
        storeProductName("1207", "G");
        writeGame(folder());
        writeGame(copy());
        if (held != Held::NotInstalled) {
            storeInstalled("1207");
        }
        switch (held) {
        case Held::Idle:
        case Held::NotInstalled:
            break;
        case Held::Installing:
            // An install resumed over the game's folder holds its files, as its task does.
            m_files = GameFileWriters::Instance().tryClaim(game, GameFileWriter::Install, [] { return false; });
            break;
        case Held::Updating:
            m_files = GameFileWriters::Instance().tryClaim(game, GameFileWriter::Update, [] { return false; });
            break;
        case Held::Cancelling: {
            // An update job being removed: its task waits behind the installer, and its clean-up (the
            // rollback of what it began) behind the short tasks, so its end waits.
            blockInstaller();
            blockShortTasks();
            startCoreQueue();
            operations->handleGameUpdateCommand(game, "G", tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                                tolvan::fundamentals::nullOpt, CommandDecisionSink());
            // Running once its task is queued: a job removed before that ends at once, no hold.
            ASSERT_TRUE(pumpUntil([this] {
                const auto job = listener.listedJob(tolvan::scheduling::JobType::ProductUpdate, "1207");
                return job != nullptr && job->state == tolvan::scheduling::JobState::Running;
            }));
            queue->removeJobAsync(listener.listedJob(tolvan::scheduling::JobType::ProductUpdate, "1207")->jobId);
            ASSERT_TRUE(pumpUntil([this] { return operations->gameHold(game) == GameHold::Cancelling; }));
            break;
        }
        case Held::UninstallWaiting:
            // Taken, and queued behind another game's uninstall.
            blockUninstaller();
            ASSERT_EQ(command(ExternalCommand::Type::UninstallationStarted), CommandDecision::Kind::Taken);
            m_uninstallTaken = true;
            break;
        case Held::UninstallRunning: {
            // As the uninstall task holds the game while it removes the files: marked, held.
            m_files = GameFileWriters::Instance().tryClaim(game, GameFileWriter::Uninstall, [] { return false; });
            tolvan::product_modification::ProductState state(game);
            session() >> state;
            state.setOperationState(ProductOperationState::Uninstalling);
            session() << state;
            refreshDatabase();
            break;
        }
        case Held::Running:
            m_running = std::make_unique<tolvan::process_launching::testing_support::SleepingChild>(
                folder() / "bin" / "game", std::vector<std::string>{});
            break;
        case Held::Changing:
            // A check of its files holds its lock.
            m_lock.reset(new tolvan::product_management::ProductLock(
                tolvan::product_management::ProductLocker::Instance().lock(game, "check")));
            break;
        }
        const GameHold shown = operations->gameHold(game);
        const GameHold expected = held == Held::Idle               ? GameHold::Idle
                                  : held == Held::NotInstalled     ? GameHold::NotInstalled
                                  : held == Held::Installing       ? GameHold::Installing
                                  : held == Held::Updating         ? GameHold::Updating
                                  : held == Held::Cancelling       ? GameHold::Cancelling
                                  : held == Held::UninstallWaiting ? GameHold::Uninstalling
                                  : held == Held::UninstallRunning ? GameHold::Uninstalling
                                  : held == Held::Running          ? GameHold::Running
                                                                   : GameHold::Changing;
        ASSERT_EQ(gameHoldName(shown), gameHoldName(expected));
    }

    // What the holder does once a writer that stops it (the page's uninstall) has asked: the
    // stopped work lets the files and the lock go, the blocked sub-system goes on.
    void letGo()
    {
        m_files.reset();
        m_lock.reset();
        if (blocker) {
            blocker->release();
        }
        releaseUninstaller();
        releaseShortTasks();
    }

    bool m_uninstallTaken = false;
    // Whether a writer's own wait (the page's uninstall ending) ended, checked after the capture.
    bool m_givenWaitEnded = true;

private:
    std::unique_ptr<GameFileWriters::Claim> m_files;
    std::unique_ptr<tolvan::product_management::ProductLock> m_lock;
    std::unique_ptr<tolvan::process_launching::testing_support::SleepingChild> m_running;
};

const std::vector<Writer>& GameHoldWritersTest::writers()
{
    static const std::vector<Writer> rows = {
        {GameCommand::UninstallStart,
         [](GameHoldWritersTest& test) {
             return outcomeOf(test.command(ExternalCommand::Type::UninstallationStarted));
         }},
        {GameCommand::UninstallComplete,
         [](GameHoldWritersTest& test) {
             return outcomeOf(test.command(ExternalCommand::Type::UninstallationCompleted));
         }},
        {GameCommand::PageUninstall,
         [](GameHoldWritersTest& test) {
             const tolvan::service_library::LogCapture capture;
             test.operations->scheduleUninstallProduct(test.game, false, false);
             // The work it stops lets go; a refusal is told at once (or, for a game of which nothing
             // is stored, by its task to the page), a taken one ends once it has run.
             test.letGo();
             bool ended = false;
             test.m_givenWaitEnded = test.pumpUntil([&] {
                 for (const std::string& call : test.listener.calls) {
                     if (call.starts_with("uninstallFinished:1207:")) {
                         ended = call.ends_with(":true");
                         return true;
                     }
                 }
                 return capture.count("Refused uninstalling product '1207': it is not installed.") == 1 &&
                        !GameFileWriters::Instance().writer(test.game);
             });
             return ended ? O::Take : O::Refuse;
         }},
        {GameCommand::Installed,
         [](GameHoldWritersTest& test) {
             // The folder of the game when nothing of it is known, else a second copy of it.
             const fs::path named = InstalledProducts::Instance().hasProduct(test.game) ? test.copy() : test.folder();
             tolvan::offline_products::MiniManifestContents::removeFromCache(test.game);
             const auto result = test.operations->handleProductInstalledExternally(test.game, named.string());
             return result == tolvan::offline_products::AddOfflineProductResult::OK ? O::Take : O::Refuse;
         }},
        {GameCommand::PatchedExternally,
         [](GameHoldWritersTest& test) {
             tolvan::offline_products::MiniManifestContents::removeFromCache(test.game);
             return test.operations->handleGamePatchedExternally(test.game, tolvan::fundamentals::nullOpt) ? O::Take
                                                                                                           : O::Refuse;
         }},
        {GameCommand::FolderRemoved,
         [](GameHoldWritersTest& test) {
             const bool uninstalling = GameFileWriters::Instance().writer(test.game).valueOr(GameFileWriter::Install) ==
                                       GameFileWriter::Uninstall;
             if (test.operations->productRemovedExternally(test.game, test.folder().string())) {
                 return O::Take;
             }
             return uninstalling ? O::Join : O::Refuse;
         }},
    };
    return rows;
}

// Every writer in every hold of the game: its answer is the table's, and the library and the disk
// are as that answer says once everything under way has ended (nothing waits without end): a
// refusal changes nothing of the game nor of the copy it named, a taken uninstall removes the
// game's folder and record (and never the second copy), a taken removal from the library leaves
// the files, and an uninstall taken before the writer came is carried out whatever the writer was.
TEST_P(GameHoldWritersTest, EachAnswerIsTheTablesAndTheLibraryAndTheDiskAreAsItSays)
{
    const Writer& writer = writers().at(std::get<0>(GetParam()));
    const Held held = std::get<1>(GetParam());
    hold(held);
    if (HasFatalFailure()) {
        return;
    }
    const GameHold before = operations->gameHold(game);
    const std::string folderBefore = recordedFolder();
    const ProductOperationState operationBefore = storedOperation();
    // The client's output is read for its uninstall lines. A check that fails while it is captured
    // would print its message into the capture, so each is checked once the capture has ended.
    testing::internal::CaptureStdout();
    const O answered = writer.give(*this);
    const GameHold whenAnswered = operations->gameHold(game);
    // A game not installed is taken by the page's uninstall for what an install cut short left; with
    // nothing of it stored (as here) its task refuses it and tells the page.
    const O expected = writer.command == GameCommand::PageUninstall && held == Held::NotInstalled
                           ? O::Refuse
                           : decideGameCommand(writer.command, before);
    // Nothing of the game changed by a writer that refused.
    const std::string folderWhenRefused = answered == O::Refuse ? recordedFolder() : folderBefore;
    const ProductOperationState operationWhenRefused = answered == O::Refuse ? storedOperation() : operationBefore;
    // Everything under way ends.
    letGo();
    const bool uninstallRuns =
        m_uninstallTaken || (answered == O::Take && (writer.command == GameCommand::UninstallStart ||
                                                     writer.command == GameCommand::PageUninstall));
    const bool removedFromLibrary =
        uninstallRuns || (answered == O::Take && (writer.command == GameCommand::UninstallComplete ||
                                                  writer.command == GameCommand::FolderRemoved));
    // A removal from the library frees the game before it is told (its end line, then the pages'
    // news): the wait ends with the news of that removal (not of a refused one before it), after
    // the line, not when the game is free.
    const std::string removalHeard = "uninstallFinished:" + game.str() + ":";
    const bool ended = pumpUntil([&] {
        return fetcher.empty() && runner.empty() &&
               (!removedFromLibrary || (!InstalledProducts::Instance().hasProduct(game) &&
                                        std::any_of(listener.calls.begin(), listener.calls.end(),
                                                    [&](const std::string& call) {
                                                        return call.starts_with(removalHeard) &&
                                                               call.ends_with(":true");
                                                    }))) &&
               !GameFileWriters::Instance().writer(game);
    });
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(static_cast<int>(answered), static_cast<int>(expected))
        << gameCommandName(writer.command) << " while " << heldName(held) << " (the game's hold then "
        << gameHoldName(whenAnswered) << ")\n"
        << output;
    EXPECT_TRUE(m_givenWaitEnded) << output;
    EXPECT_EQ(folderWhenRefused, folderBefore) << output;
    EXPECT_EQ(operationWhenRefused, operationBefore) << output;
    ASSERT_TRUE(ended) << output;
    const bool added = answered == O::Take && writer.command == GameCommand::Installed;
    EXPECT_EQ(InstalledProducts::Instance().hasProduct(game),
              (held != Held::NotInstalled || added) && !removedFromLibrary)
        << output;
    EXPECT_EQ(fs::exists(folder() / "game.dat"), !uninstallRuns) << output;
    // The second copy another program was said to have made is never the library's to remove.
    EXPECT_TRUE(fs::exists(copy() / "game.dat"));
    // Each uninstall that runs ends with its own line, once.
    std::size_t ends = 0;
    for (std::size_t at = output.find("G uninstalled\n"); at != std::string::npos;
         at = output.find("G uninstalled\n", at + 1)) {
        ++ends;
    }
    EXPECT_EQ(ends, uninstallRuns ? 1U : 0U) << output;
    if (InstalledProducts::Instance().hasProduct(game)) {
        EXPECT_EQ(recordedFolder(), folder().string());
    }
}

class GameFoundInAFolderTest : public GameHoldWritersTest {};

// A start that names a game's folder (`runGame --path`) adds the game found there only as
// `installed` does: while the game's first install holds it, nothing is added beside that install,
// and an installed game keeps its record.
TEST_F(GameFoundInAFolderTest, IsNotAddedBesideTheInstallThatHoldsItNorOverAnInstalledGame)
{
    using tolvan::client_application::SingleProductAdding;
    storeProductName("1207", "G");
    writeGame(folder());
    {
        const auto install = GameFileWriters::Instance().tryClaim(game, GameFileWriter::Install, [] { return false; });
        ASSERT_TRUE(install);
        const tolvan::service_library::LogCapture capture;
        EXPECT_EQ(operations->handleAddSingleProduct(game, folder().string()), SingleProductAdding::NothingToAdd);
        EXPECT_EQ(capture.count("is not added: it is installing."), 1U);
        ASSERT_TRUE(pumpUntilIdle());
        EXPECT_FALSE(InstalledProducts::Instance().hasProduct(game));
    }
    storeInstalled("1207");
    writeGame(copy());
    EXPECT_EQ(operations->handleAddSingleProduct(game, copy().string()), SingleProductAdding::NothingToAdd);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(recordedFolder(), folder().string());
}

class JobRemovedByAnUninstallTest : public GameHoldWritersTest {};

// The clean-up of a game's update job that its uninstall removes from the queue comes after the
// uninstall has taken the game's files and marked it (as its task does before its removal): the
// clean-up leaves the game to the uninstall, writing nothing, so that the mark stays for a start
// after a stop to carry the uninstall out, and the job ends with no failure told.
TEST_F(JobRemovedByAnUninstallTest, LeavesTheUninstallsMarkAndTheRecordAsTheUninstallMadeThem)
{
    using tolvan::client_application::CommandDecisionSink;
    using tolvan::scheduling::JobState;
    using tolvan::scheduling::JobType;
    storeProductName("1207", "G");
    writeGame(folder());
    storeInstalled("1207");
    storeProductName("5", "Other");
    storeInstalled("5");
    blockInstaller();
    startCoreQueue();
    operations->handleGameUpdateCommand(ProductId("5"), "Other", tolvan::fundamentals::nullOpt,
                                        tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                        CommandDecisionSink());
    operations->handleGameUpdateCommand(game, "G", tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                        tolvan::fundamentals::nullOpt, CommandDecisionSink());
    ASSERT_TRUE(pumpUntil([this] {
        const auto queued = listener.listedJob(JobType::ProductUpdate, "1207");
        return queued && queued->state == JobState::Scheduled;
    }));
    // The uninstall holds the files and has marked the game.
    auto files = GameFileWriters::Instance().tryClaim(game, GameFileWriter::Uninstall, [] { return false; });
    ASSERT_TRUE(files);
    {
        tolvan::product_modification::ProductState state(game);
        session() >> state;
        state.setOperationState(ProductOperationState::Uninstalling);
        session() << state;
        refreshDatabase();
    }
    const auto recordBefore = InstalledProducts::Instance().product(game);
    const tolvan::service_library::LogCapture capture;
    queue->removeJobAsync(listener.listedJob(JobType::ProductUpdate, "1207")->jobId);
    ASSERT_TRUE(pumpUntil([this] {
        const auto job = listener.listedJob(JobType::ProductUpdate, "1207");
        return !job || job->state == JobState::Removed;
    }));
    ASSERT_TRUE(pumpUntil([this] { return runner.empty() && fetcher.empty(); }));
    EXPECT_EQ(static_cast<int>(storedOperation()), static_cast<int>(ProductOperationState::Uninstalling));
    EXPECT_EQ(capture.count("RollbackGameSyncTask failed"), 0U);
    EXPECT_EQ(listener.count("installFailed:1207"), 0);
    const auto recordAfter = InstalledProducts::Instance().product(game);
    EXPECT_EQ(recordAfter.installPath(), recordBefore.installPath());
    EXPECT_EQ(recordAfter.settings.selectedBuildId, recordBefore.settings.selectedBuildId);
    EXPECT_EQ(recordAfter.settings.selectedBranch, recordBefore.settings.selectedBranch);
    EXPECT_TRUE(fs::exists(folder() / "game.dat"));
}

class FailedInstallRemovalTest : public GameHoldWritersTest {};

// The removal of what an install that failed for good left (here out of disk space) waits in the
// uninstaller behind another game's uninstall; the game is held for that removal from its decision,
// so that `installed` of the game meanwhile is either refused with nothing written or keeps the
// record it added: its answer is what the library shows once the removal has run.
TEST_F(FailedInstallRemovalTest, HoldsTheGameSoThatWhatIsAddedMeanwhileIsAsItsAnswerSays)
{
    using tolvan::product_management::ProductOperationResult;
    using tolvan::product_management::ProductOperationResultWithParam;
    storeProductName("1207", "G");
    writeGame(folder());
    blockUninstaller();
    const tolvan::service_library::LogCapture capture;
    operations->handleInstallResult(
        JobResult<ProductId>(game, {}, ProductOperationResultWithParam(ProductOperationResult::FailOutOfDiskSpace),
                             ProductOperationState::Nothing, 0));
    tolvan::offline_products::MiniManifestContents::removeFromCache(game);
    const bool added = operations->handleProductInstalledExternally(game, folder().string()) ==
                       tolvan::offline_products::AddOfflineProductResult::OK;
    releaseUninstaller();
    ASSERT_TRUE(pumpUntil([this, &capture] {
        return capture.count("The product '1207' was removed from the database.") == 1 && fetcher.empty() &&
               runner.empty() && !GameFileWriters::Instance().writer(game);
    }));
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(InstalledProducts::Instance().hasProduct(game), added);
    EXPECT_TRUE(fs::exists(folder() / "game.dat"));
}

std::string rowName(const ::testing::TestParamInfo<std::tuple<std::size_t, Held>>& info)
{
    std::string name(gameCommandName(GameHoldWritersTest::writers().at(std::get<0>(info.param)).command));
    std::string kept;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            kept += c;
        }
    }
    return kept + "_" + heldName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryWriterInEveryHold, GameHoldWritersTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 6),
                                            ::testing::Values(Held::Idle, Held::NotInstalled, Held::Installing,
                                                              Held::Updating, Held::Cancelling, Held::UninstallWaiting,
                                                              Held::UninstallRunning, Held::Running, Held::Changing)),
                         rowName);

}  // namespace
}  // namespace TolvanClient::core_operations_test
