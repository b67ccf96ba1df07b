/*
 * Runs the start-up tasks on a real sub-system controller and checks what they leave behind:
 * raised events, captured log text, database rows and files on disk. A test first prepares files
 * and records, then builds a task, usually through a helper that subscribes the shared event
 * recorder, and hands it to the fixture, which blocks until the task has finished. The recorder
 * and the list of runs are read only after that. Scripted sub-tasks replace real work where the
 * order, the failures and the aborts of a multi-task matter. Loops over rows share one fixture, so
 * a round resets what it would inherit or takes a fresh product id.
 */
#include "client_core/tasks/InitializationMultiTask.h"
#include "client_core/tasks/LoadProductsTask.h"
#include "client_core/tasks/UpgradeDatabaseTask.h"

#include "analytics/InitializationSampleRegistrar.h"
#include "error_handling/TracedError.h"
#include "preferences/StoragePath.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_modification/GameFolderOwnership.h"
#include "scheduling/ClientTaskError.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/MigrationMissingReport.h"
#include "sql_fundamentals/key_value_storage/KeyValueStorageDatabases.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include "StartUpTasksTestSupport.h"

#include <Poco/Data/Session.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using InitializationResult = InitializationData::InitializationResult;

// A sub-task that records its run into the shared list and then does what it is told.
class ScriptedSubTask : public tolvan::scheduling::ClientTask {
public:
    ScriptedSubTask(std::string name, std::vector<std::string>& runs, std::function<void()> work)
        : m_name(std::move(name)), m_runs(runs), m_work(std::move(work))
    {
    }
    std::string idString() const override { return m_name; }
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override
    {
        return tolvan::scheduling::AnonymousModeReaction::Continue;
    }
    tolvan::scheduling::SubSystemId subSystemId() const override { return tolvan::scheduling::SubSystemId::shortTasks; }
    bool isPeriodicallyScheduled() const override { return false; }
    // Goes into the same list as abort(), so a test reads both kinds of notice in the order they
    // arrived.
    void onAuthLost() override { aborts.push_back(tolvan::fundamentals::AbortReason::AuthLost); }
    void abort(tolvan::fundamentals::AbortReason reason) override { aborts.push_back(reason); }

    // Also filled for a sub-task that never ran. There is no lock, so read it only once the run is
    // over.
    std::vector<tolvan::fundamentals::AbortReason> aborts;

protected:
    void doWorkImpl() override
    {
        // Recorded before the work is called, so a sub-task whose work throws still appears in the
        // list.
        m_runs.push_back(m_name);
        // Calling an empty std::function throws std::bad_function_call; with this check, {} stands
        // for a sub-task that simply completes.
        if (m_work) {
            m_work();
        }
    }

private:
    std::string m_name;
    // Held by reference, so the list must outlive the sub-task; one list shared by several
    // sub-tasks shows the order between them.
    std::vector<std::string>& m_runs;
    std::function<void()> m_work;
};

// The results the start-up tasks raised.
struct StartUpEvents {
    // The handlers lock because the event may be raised on a thread other than the test's. The
    // tests read the fields without the lock, after runTask() has returned.
    void onInitialized(const void*, const InitializationResult& result)
    {
        const std::lock_guard lock(mutex);
        initialized.push_back(result);
    }
    void onPlatforms(const void*, const PlatformDatabaseResults& results)
    {
        const std::lock_guard lock(mutex);
        platforms.push_back(results);
    }
    void onLoaded(const void*, const Poco::EventArgs&)
    {
        const std::lock_guard lock(mutex);
        ++loaded;
    }

    std::mutex mutex;
    std::vector<InitializationResult> initialized;
    std::vector<PlatformDatabaseResults> platforms;
    // A count and not a flag, so that raising the event twice in one run would show.
    int loaded = 0;
};

// Adds the recorders and the helpers that connect tasks to them. These members are destroyed
// before the base class destructor asks the controller to shut down, so a task that writes to them
// has to be finished before the test body returns.
class StartUpTasksTest : public StartUpTaskTest {
protected:
    Poco::AutoPtr<ScriptedSubTask> subTask(const std::string& name, std::function<void()> work = {})
    {
        return Poco::AutoPtr<ScriptedSubTask>(new ScriptedSubTask(name, runs, std::move(work)));
    }

    void runMultiTask(Poco::AutoPtr<InitializationMultiTask> task)
    {
        // Subscribed before the task is pushed; once it is pushed, the event may be raised at any
        // moment and a later subscription could miss it.
        task->initializedEvent += Poco::delegate(&events, &StartUpEvents::onInitialized);
        // The converted AutoPtr shares ownership of the same object, so a caller's own pointer
        // stays usable after the run.
        runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    }

    Poco::AutoPtr<UpgradeDatabaseTask> upgradeTask()
    {
        Poco::AutoPtr<UpgradeDatabaseTask> task(new UpgradeDatabaseTask());
        task->platformDatabasesEvent += Poco::delegate(&events, &StartUpEvents::onPlatforms);
        return task;
    }

    // Without an id the task gets ProductId::Empty, which means that no product was given at the
    // start. The sender is the fixture's own, so a test can ask afterwards how many requests were
    // made.
    Poco::AutoPtr<tolvan::task::LoadProductsTask> loadTask(const std::string& id = "", const std::string& folder = "")
    {
        Poco::AutoPtr<tolvan::task::LoadProductsTask> task(
            new tolvan::task::LoadProductsTask(id.empty() ? ProductId::Empty : ProductId(id), folder, sender));
        task->productsLoadedEvent += Poco::delegate(&events, &StartUpEvents::onLoaded);
        return task;
    }

    std::vector<std::string> runs;
    StartUpEvents events;
};

// A failing sub-task neither stops those after it nor lets its exception out of the run; it only
// turns the one reported result into Failure. A TaskConnectionError is the exception to this: it
// is logged, and the result stays Success.
TEST_F(StartUpTasksTest, TheMultiTaskRunsEverySubTaskAndReportsWhetherAllCompleted)
{
    struct Row {
        const char* name;
        // One sub-task is made per entry, and an empty function gives one that completes at once.
        std::vector<std::function<void()>> works;
        InitializationResult result;
        const char* logged;
    };
    // The two failures come from different exception families and are told apart by their log
    // text: "Critical exception" for the TracedError, "Critical error" for the Poco one.
    const auto fails = [] { throw tolvan::error_handling::TracedError("the database is gone"); };
    const auto failsInPoco = [] { throw Poco::IOException("disk"); };
    const auto connection = [] { throw tolvan::scheduling::TaskConnectionError("no service"); };
    const std::vector<Row> rows{
        {"no sub-tasks", {}, InitializationResult::Success, ""},
        {"all complete", {{}, {}}, InitializationResult::Success, ""},
        {"the first fails", {fails, {}}, InitializationResult::Failure, "Critical exception during ClientCore task"},
        {"a Poco failure", {failsInPoco, {}}, InitializationResult::Failure, "Critical error during ClientCore task"},
        {"a connection error",
         {connection, {}},
         InitializationResult::Success,
         "TaskConnectionError occurred during InitializationMultiTask, continuing. no service"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorders belong to the fixture and outlive a round; uncleared, the second row would
        // be compared with the runs and results of the first as well.
        runs.clear();
        events.initialized.clear();
        const tolvan::service_library::LogCapture capture;
        Poco::AutoPtr<InitializationMultiTask> task(new InitializationMultiTask());
        std::vector<std::string> expected;
        for (std::size_t index = 0; index < row.works.size(); ++index) {
            // Two works give sub0 and sub1, added in that order. The run list has to equal this
            // even in the rows where sub0 throws.
            expected.push_back("sub" + std::to_string(index));
            task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(subTask(expected.back(), row.works[index])));
        }
        runMultiTask(task);
        EXPECT_EQ(runs, expected);
        // Comparing whole vectors also demands that the result was raised exactly once.
        EXPECT_EQ(events.initialized, std::vector<InitializationResult>{row.result});
        EXPECT_TRUE(capture.contains(row.logged));
    }
}

TEST_F(StartUpTasksTest, AnAbortDuringTheFirstSubTaskStopsBeforeTheSecondAndReportsNothing)
{
    Poco::AutoPtr<InitializationMultiTask> task(new InitializationMultiTask());
    // A plain pointer, because an AutoPtr captured by the sub-task's work would let the multi-task
    // and its sub-task keep each other alive. The local `task` keeps the object valid during the
    // run.
    InitializationMultiTask* multi = task.get();
    // The abort comes from inside the running sub-task, so it is certain to fall before the second
    // one starts, without any timing in the test.
    const auto first = subTask("first", [multi] { multi->abort(tolvan::fundamentals::AbortReason::ClientShutdown); });
    const auto second = subTask("second");
    task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(first));
    task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(second));
    runMultiTask(task);

    EXPECT_EQ(runs, std::vector<std::string>{"first"});
    // An aborted run raises neither Success nor Failure.
    EXPECT_TRUE(events.initialized.empty());
    // Also the sub-task not yet run learns of the abort.
    EXPECT_EQ(second->aborts,
              std::vector<tolvan::fundamentals::AbortReason>{tolvan::fundamentals::AbortReason::ClientShutdown});
    // The notice is passed on to the sub-tasks even after the run has ended. The last entry is
    // compared because the earlier abort may have left one in the same list.
    task->onAuthLost();
    EXPECT_EQ(first->aborts.back(), tolvan::fundamentals::AbortReason::AuthLost);
}

TEST_F(StartUpTasksTest, AnEmptySubTaskFailsTheRunAndItsAbortRaisesAfterTheOnesBefore)
{
    Poco::AutoPtr<InitializationMultiTask> task(new InitializationMultiTask());
    const auto first = subTask("first");
    task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(first));
    // A null pointer is accepted here and matters only when the run reaches it: it counts as a
    // failed sub-task, and "third" still runs.
    task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>());
    task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(subTask("third")));
    const tolvan::service_library::LogCapture capture;
    runMultiTask(task);

    EXPECT_EQ(runs, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(events.initialized, std::vector<InitializationResult>{InitializationResult::Failure});
    EXPECT_TRUE(capture.contains("One of task from InitializationMultiTask has failed. "));
    // Poco's AutoPtr throws when a null pointer is dereferenced. The sub-tasks are told in the
    // order they were added, so "first" already has its one notice when the second entry raises.
    EXPECT_THROW(task->abort(tolvan::fundamentals::AbortReason::ClientShutdown), Poco::NullPointerException);
    EXPECT_EQ(first->aborts.size(), 1U);
}

TEST_F(StartUpTasksTest, StartWithoutProductsLoadsNothingAndRaisesTheEvent)
{
    const tolvan::analytics::SampleRecording samples;
    // Opened before the tasks are built, so that lines logged during their construction are caught
    // too.
    const tolvan::service_library::LogCapture capture;
    Poco::AutoPtr<InitializationMultiTask> task(new InitializationMultiTask());
    task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(upgradeTask()));
    task->addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(loadTask()));
    runMultiTask(task);

    EXPECT_EQ(events.initialized, std::vector<InitializationResult>{InitializationResult::Success});
    // The event comes even when there is no plugin database to upgrade, and then carries an empty
    // result.
    ASSERT_EQ(events.platforms.size(), 1U);
    EXPECT_TRUE(events.platforms[0].empty());
    EXPECT_EQ(events.loaded, 1);
    // The samples mark the steps passed, not work done: "importedInitialProduct" is there although
    // no product was given to import.
    EXPECT_EQ(
        samples.steps("loadProductsTask"),
        (std::vector<std::string>{"loadedInstalledProducts", "importedInitialProduct", "retrievedProductStates"}));
    EXPECT_TRUE(capture.contains("Found 0 games"));
    EXPECT_TRUE(capture.contains("Initializing LoadProductsTask for productId , path "));
    EXPECT_EQ(sender.requests(), 0);
    EXPECT_TRUE(reports->reports().empty());
}

// Only the stored installation state decides what "forgotten" means here. Products with the
// operations Nothing and Updating are set to MissingMinimanifest; during a repair, an installation
// or a pending installation the files may be incomplete, and the state stays Installed.
TEST_F(StartUpTasksTest, AMissingMiniManifestForgetsAnIdleProductButNotOneUnderRepairOrInstallation)
{
    struct Row {
        ProductOperationState operation;
        // Also decides whether the log line about forgetting the game must appear or must be
        // absent.
        ProductInstallationState after;
    };
    const std::vector<Row> rows{
        {ProductOperationState::Nothing, ProductInstallationState::MissingMinimanifest},
        {ProductOperationState::Updating, ProductInstallationState::MissingMinimanifest},
        {ProductOperationState::Repairing, ProductInstallationState::Installed},
        {ProductOperationState::Installing, ProductInstallationState::Installed},
        {ProductOperationState::InstallPending, ProductInstallationState::Installed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.operation));
        const fs::path folder = gameFolder("Without");
        // With false only game.dat is written, so the load finds the folder but no mini-manifest
        // in it.
        writeGame(folder, "1207", false);
        tolvan::test_support::writeFileContents(folder / "__redist" / "setup.pkg", "redistributable");
        // The rounds share product 1207 and its folder, so this puts the row's state over what the
        // round before left. It also marks the folder as installed by the client, on which the
        // removal of __redist below depends.
        storeInstalled("1207", folder.string(), ProductInstallationState::Installed, row.operation);
        const tolvan::service_library::LogCapture capture;
        events.loaded = 0;
        runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(loadTask()));

        const bool forgotten = row.after == ProductInstallationState::MissingMinimanifest;
        // Comparing with the bool checks both directions: the line is required in the first two
        // rows and forbidden in the other three.
        EXPECT_EQ(capture.contains("LoadProductsTask failed to load mini-manifest for game 1207 at " + folder.string() +
                                   "; Game will be forgotten. Error message: "),
                  forgotten);
        // The operation has to come back unchanged in every row; only the installation state may
        // differ.
        EXPECT_EQ(storedState("1207"),
                  tolvan::product_modification::ProductState(ProductId("1207"), row.after, row.operation));
        // A forgotten product keeps its entry among the installed products and still counts as one
        // of the games found.
        EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
        // The redistributables go whatever the operation is and although the mini-manifest is
        // missing, while the game's own file stays.
        EXPECT_FALSE(fs::exists(folder / "__redist"));
        EXPECT_TRUE(fs::exists(folder / "game.dat"));
        EXPECT_EQ(events.loaded, 1);
        EXPECT_TRUE(capture.contains("Found 1 games"));
    }
}

// The redistributables an install left go at a start only from the folder the client's install
// made: a folder of the user's the record names (imported, named, or installed by an older client,
// none of them marked), a copy of the game's folder with its mark, or a link keep what they hold.
TEST_F(StartUpTasksTest, RedistributablesGoOnlyFromTheFolderTheClientInstalled)
{
    // The record and the mark agree only for Installed. Unmarked lacks the mark file, and for Copy
    // and Link the record names a different path from the one the client installed to.
    enum class Shape { Installed, Unmarked, Copy, Link };
    struct Row {
        Shape shape;
        bool removed;
    };
    const std::vector<Row> rows{
        {Shape::Installed, true},
        {Shape::Unmarked, false},
        {Shape::Copy, false},
        {Shape::Link, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.shape));
        // The rows get the ids 1310 to 1313. Products of earlier rows stay recorded and are loaded
        // again in later rounds, so each row needs a product and folder of its own.
        const std::string id = std::to_string(1310 + index++);
        const fs::path installed = gameFolder("Game " + id);
        writeGame(installed, id, true);
        tolvan::test_support::writeFileContents(installed / "__redist" / "setup.pkg", "redistributable");
        // For Copy, with id 1312, the install folder is "Game 1312" and the recorded one "Named
        // 1312"; for Installed and Unmarked both are the same path.
        const fs::path named =
            row.shape == Shape::Copy || row.shape == Shape::Link ? gameFolder("Named " + id) : installed;
        // The record names the folder; the client's install made (and marked) the first.
        storeInstalled(id, named.string(), ProductInstallationState::Installed, ProductOperationState::Nothing);
        // storeInstalled() has already done this for the recorded folder. The second call matters
        // for Copy and Link, where the install folder is another one.
        core_test::markInstalledByTheClient(id, installed);
        if (row.shape == Shape::Unmarked) {
            // Only the mark is taken away; the record and the other files are as for Installed, so
            // the mark alone makes the difference between these two rows.
            fs::remove(installed / std::string(tolvan::product_modification::gameFolderMarkName));
        } else if (row.shape == Shape::Copy) {
            // Copied after the marking, so the copy contains the mark file as well. It must keep
            // its redistributables all the same, which shows that the presence of a mark is not
            // enough.
            fs::copy(installed, named, fs::copy_options::recursive);
        } else if (row.shape == Shape::Link) {
            fs::create_directory_symlink(installed, named);
        }
        runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(
            new tolvan::task::LoadProductsTask(ProductId::Empty, "", sender)));

        // Looked up through the recorded path. For Link this follows the link into the marked
        // folder, so a removal there would be noticed too.
        EXPECT_EQ(fs::exists(named / "__redist" / "setup.pkg"), !row.removed);
        EXPECT_TRUE(fs::exists(named / "game.dat"));
    }
}

TEST_F(StartUpTasksTest, ProductsWithMiniManifestsAreCountedAndKeepTheirState)
{
    const tolvan::analytics::SampleRecording samples;
    for (const char* id : {"1207", "1208"}) {
        writeGame(gameFolder(std::string("Game ") + id), id, true);
        storeInstalled(id, gameFolder(std::string("Game ") + id).string(), ProductInstallationState::Installed,
                       ProductOperationState::Nothing);
    }
    const tolvan::service_library::LogCapture capture;
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(loadTask()));

    // The one task is the single play task that startUpMiniManifest() writes.
    EXPECT_TRUE(capture.contains("Found 1 tasks for game '1207'."));
    EXPECT_TRUE(capture.contains("Found 1 tasks for game '1208'."));
    EXPECT_TRUE(capture.contains("Found 2 games"));
    EXPECT_EQ(storedState("1208").installationState(), ProductInstallationState::Installed);
    std::vector<std::string> products;
    for (const auto& sample : samples.samples()) {
        // A sample need not carry a "step" tag, and at() throws for a missing key, so count() has
        // to come first.
        if (sample.tags.count("step") != 0 && sample.tags.at("step") == "loadedMiniManifest") {
            products.push_back(sample.tags.at("product"));
        }
    }
    // One sample per product, in the order 1207, 1208; a repeated load of either would add an
    // entry.
    EXPECT_EQ(products, (std::vector<std::string>{"1207", "1208"}));
    // The load must leave no lock behind. The one storeInstalled() took ended when that helper
    // returned.
    EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
}

TEST_F(StartUpTasksTest, TheProductGivenAtStartIsImportedOnlyWhenUnknownAndIdle)
{
    struct Row {
        const char* name;
        bool installed;
        // Empty means that no state is stored at all, which is not the same as a stored state with
        // the operation Nothing. Both must lead to an import.
        tolvan::fundamentals::Optional<ProductOperationState> stored;
        bool imported;
    };
    const std::vector<Row> rows{
        {"unknown", false, {}, true},
        {"idle state only", false, ProductOperationState::Nothing, true},
        {"being installed", false, ProductOperationState::Installing, false},
        {"already installed", true, ProductOperationState::Nothing, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = gameFolder(std::string("Started ") + row.name);
        writeGame(folder, "1209", true);
        if (row.installed) {
            // The optional is dereferenced unchecked, so a row with `installed` set must also give
            // `stored`.
            storeInstalled("1209", folder.string(), ProductInstallationState::Installed, *row.stored);
        } else if (row.stored) {
            // Writes a state alone, with no entry among the installed products: the product has a
            // row in the database but is not installed.
            session() << tolvan::product_modification::ProductState(ProductId("1209"), ProductInstallationState::None,
                                                                    *row.stored);
            commit();
        }
        const tolvan::service_library::LogCapture capture;
        auto task = loadTask("1209", folder.string());
        // Asked before the run, because an import would make the product known and so change the
        // answer.
        EXPECT_EQ(task->shouldAttemptInitialProductImport(), row.imported);
        runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

        EXPECT_EQ(capture.contains("Selected product 1209 not found in DB, attempting to import"), row.imported);
        // Reads as "if imported, then one game was found"; rows without an import pass whatever
        // was logged.
        EXPECT_TRUE(capture.contains(std::string("Found 1 games")) || !row.imported);
        // The line is required in three of the four rows. While the product is being installed it
        // is not demanded. hasValue() guards the dereference for the row without a stored state.
        EXPECT_TRUE(capture.contains("Found 1 tasks for game '1209'.") ||
                    (row.stored.hasValue() && *row.stored == ProductOperationState::Installing));
        EXPECT_EQ(sender.requests(), 0);
        // The rows share product 1209, so its traces go from the database, from the
        // InstalledProducts singleton and from the mini-manifest cache. Otherwise "idle state
        // only" would start with the product that the "unknown" row had just imported.
        execute("DELETE FROM ProductStates WHERE productId = 1209");
        execute("DELETE FROM InstalledBaseProducts");
        execute("DELETE FROM InstalledProducts");
        commit();
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        forgetMiniManifests();
    }
}

TEST_F(StartUpTasksTest, AnAbortBeforeTheEndSuppressesTheLoadedEvent)
{
    // No files are written for this product, so a load that got as far as checking it would find
    // no mini-manifest.
    storeInstalled("1207", gameFolder("Aborted").string(), ProductInstallationState::Installed,
                   ProductOperationState::Nothing);
    auto task = loadTask();
    // Aborted before it is pushed. The controller still accepts the task and it still finishes, so
    // runTask() returns as usual.
    task->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
    const tolvan::service_library::LogCapture capture;
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    EXPECT_EQ(events.loaded, 0);
    EXPECT_FALSE(capture.contains("Found 1 games"));
    // Still Installed although the folder has no mini-manifest: the load stopped before it judged
    // the product.
    EXPECT_EQ(storedState("1207").installationState(), ProductInstallationState::Installed);
}

// "egg" is a code itself and wins over the "gg" inside it. "steamepic" is no code but contains
// "steam" and "epic", and the longer one, with five letters against four, is chosen;
// "xboxone-epic" gives "xboxone" in the same way. A prefix that contains no code, such as "zzz",
// becomes "unknown".
TEST_F(StartUpTasksTest, APluginDatabaseBelongsToTheExactCodeThenTheLongestItContains)
{
    const std::vector<std::pair<std::string, std::string>> rows{
        {"steam", "steam"}, {"egg", "egg"}, {"gg", "gg"},     {"my-gw2-plugin", "gw2"}, {"xboxone-epic", "xboxone"},
        {"zzz", "unknown"}, {"qov", "qov"}, {"nwii", "nwii"}, {"steamepic", "steam"},
    };
    for (const auto& [prefix, platform] : rows) {
        EXPECT_EQ(platformOfKeyValueStoragePrefix(prefix).str(), platform) << prefix;
    }
}

TEST_F(StartUpTasksTest, TheUpgradeCreatesPluginDatabasesOfKnownPlatformsAndSkipsTheOthers)
{
    namespace key_value_storage = tolvan::sql_fundamentals::key_value_storage;
    const fs::path plugins = key_value_storage::keyValueStorageDbDirectory();
    // SQLite creates a missing database file but not a missing directory.
    fs::create_directories(plugins);
    for (const char* prefix : {"steam", "zzz", "qov"}) {
        // Opening and closing creates the file, but SQLite writes its first page only with the
        // first change, so each database starts with 0 bytes.
        Poco::Data::Session(std::string("SQLite"), (plugins / (std::string(prefix) + "-storage.db")).string()).close();
    }
    const tolvan::service_library::LogCapture capture;
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(upgradeTask()));

    ASSERT_EQ(events.platforms.size(), 1U);
    ASSERT_EQ(events.platforms[0].size(), 1U);
    EXPECT_EQ(events.platforms[0].begin()->first.str(), "steam");
    // "zzz" is turned down under the platform it resolves to, while "qov" is a known code and is
    // turned down by its own name. Neither gets an entry in the event's results.
    EXPECT_TRUE(capture.contains("Plugin database can't support platform 'unknown'."));
    EXPECT_TRUE(capture.contains("Plugin database can't support platform 'qov'."));
    EXPECT_FALSE(key_value_storage::shouldAttemptKeyValueStorageDbUpgrade("steam"));
    // Creating even one table would have made the file larger than 0 bytes.
    EXPECT_EQ(fs::file_size(plugins / "zzz-storage.db"), 0U) << "left untouched";
}

TEST_F(StartUpTasksTest, ALeftoverIndexIsReportedAsAMissingMigrationAndStays)
{
    const std::string index = tolvan::product_management_legacy::index::indexDatabasePathFileName();
    // The text is not a SQLite database: the presence of the file is enough for the report, and
    // the same text at the end shows that it was neither converted nor replaced.
    tolvan::test_support::writeFileContents(index, "old index");
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(upgradeTask()));

    const auto sent = reports->reports();
    // The one finding is sent in two forms, a legacy report and a typed one, and each is expected
    // exactly once.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0], tolvan::problem_reports::LegacyProblemReport("Migration-Missing",
                                                                    {{"migrationName", "IndexToTolvanDb"}}));
    const auto typed = reports->typedReports();
    ASSERT_EQ(typed.size(), 1U);
    EXPECT_EQ(typed[0].id, (tolvan::problem_reports::ReportId{"client_self_update_failed", "migration_missing"}));
    EXPECT_EQ(typed[0].properties(), (std::map<std::string, std::string>{{"problem_sub_type", "migration_missing"},
                                                                         {"context", "IndexToTolvanDb"}}));
    EXPECT_EQ(tolvan::test_support::readFileContents(index), "old index");
    // The missing migration does not end the upgrade; the platform event still follows.
    ASSERT_EQ(events.platforms.size(), 1U);
}

TEST_F(StartUpTasksTest, AnAbortedUpgradeStillWorksButReportsToNobody)
{
    const std::string index = tolvan::product_management_legacy::index::indexDatabasePathFileName();
    tolvan::test_support::writeFileContents(index, "old index");
    auto task = upgradeTask();
    // Unlike the load of the products, the upgrade does its work in spite of an earlier abort: the
    // leftover index is still reported, and only the event is held back.
    task->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    EXPECT_TRUE(events.platforms.empty());
    EXPECT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->typedReports().size(), 1U);
}

TEST_F(StartUpTasksTest, TheOldProductDetailsCacheMovesIntoTheMainDatabaseAndIsDeleted)
{
    namespace legacy = tolvan::website_data_legacy;
    {
        // The inner block closes this session before the task runs, so the test does not hold the
        // file open when the task has to delete it.
        Poco::Data::Session old("SQLite", legacy::productDetailsDbPath());
        old << "CREATE TABLE ProductDetails (productId TEXT, language TEXT, timestamp INTEGER, details TEXT)",
            Poco::Data::Keywords::now;
        old << R"(INSERT INTO ProductDetails VALUES ('1207', 'en-US', 1700000000000, )"
               R"('{"id": 1207, "title": "Old Game", "game_type": "game", "links": {}, "images": {}}'))",
            Poco::Data::Keywords::now;
    }
    // An empty file is enough, as only its deletion is checked.
    tolvan::test_support::writeFileContents(legacy::productDetailsTestDbPath(), "");
    const tolvan::service_library::LogCapture capture;
    runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(upgradeTask()));

    EXPECT_TRUE(capture.contains("Migrating product details cache to tolvanDb"));
    EXPECT_FALSE(fs::exists(legacy::productDetailsDbPath()));
    EXPECT_FALSE(fs::exists(legacy::productDetailsTestDbPath()));
    // The details are looked up after reopening the database, so they count only if the upgrade
    // really stored them.
    reopenDatabase();
    // Product and language are those of the row inserted above; `english` has the same code,
    // en-US.
    EXPECT_TRUE(legacy::hasProductDetails(session(), ProductId("1207"), english));
    ASSERT_EQ(events.platforms.size(), 1U);
}

}  // namespace
}  // namespace TolvanClient::tasks_test
