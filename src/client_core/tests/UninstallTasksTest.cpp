/*
 * Exercises the two halves of removing a game, the task that deletes its files and the task that
 * deletes its database rows, against real folders, processes and a database. The first fixture
 * writes product 1207 to disk, scripts the answers of the cloud synchronisation and gathers the
 * task's signals in reports; the second stores rows directly and gathers the results of the
 * removal event. A test either runs a task to its end through runTask, or pushes it to the
 * scheduler and acts on it while it is held. Table-driven tests reuse one fixture for all their
 * rows, so after a row that deleted the game its files have to be written again, and reports or
 * events emptied.
 */
#include "client_core/tasks/RemoveGameFromDbTask.h"
#include "client_core/tasks/UninstallProductTask.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "content_system/ContentPaths.h"
#include "preferences/Preferences.h"
#include "product_management/GameFileWriters.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "sql_fundamentals/PlayTask.h"
#include "test_support/EventLoopTurns.h"
#include "website_data/ProductAuthorization.h"
#include "website_data/UserDataMonitor.h"

#include "StartUpTasksTestSupport.h"

#include <Poco/JSON/Parser.h>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <set>
#include <thread>

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the child gets the test's own environment.
extern char** environ;

namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::service_message_interchange::CloudSyncResult;

// A copy of the system's sleep program running from a folder until the test ends.
class RunningCopyOfSleep {
public:
    // Returns once the kernel shows the child under the copied path, so that a process scan made
    // right afterwards can find it. The path given must be absolute and free of symbolic links:
    // /proc holds the resolved path, and a path through a link would never compare equal, leaving
    // the loop to spin while the child sleeps.
    explicit RunningCopyOfSleep(const fs::path& executable) : m_path(executable.string())
    {
        fs::create_directories(executable.parent_path());
        // Rows of a test may use the same path again after a refusal kept the folder, so an
        // existing copy is replaced. That works because the destructor has already ended the
        // earlier child: Linux refuses to write to a program that is being executed.
        fs::copy_file("/bin/sleep", executable, fs::copy_options::overwrite_existing);
        fs::permissions(executable, fs::perms::owner_all);
        // The argument array wants pointers to mutable characters, hence the casts; the list has
        // to end with a null pointer. The 3600 seconds are far longer than a test needs, so the
        // child ends by the destructor's signal.
        char* arguments[] = {const_cast<char*>(m_path.c_str()), const_cast<char*>("3600"), nullptr};
        const int spawned = ::posix_spawn(&m_pid, m_path.c_str(), nullptr, nullptr, arguments, environ);
        EXPECT_EQ(spawned, 0);
        // The kernel may finish setting up the child after the spawn returned.
        const std::string link = "/proc/" + std::to_string(m_pid) + "/exe";
        std::error_code error;
        // With an error code, read_symlink returns an empty path when the link cannot be read.
        // That differs from the executable, so the loop tries again instead of throwing.
        while (spawned == 0 && fs::read_symlink(link, error) != executable &&
               fs::exists("/proc/" + std::to_string(m_pid))) {
            std::this_thread::yield();
        }
    }
    // SIGKILL cannot be caught, and waitpid blocks until the child is reaped. After that neither
    // its /proc entry nor its use of the executable remains, so the next row can scan and copy
    // afresh.
    ~RunningCopyOfSleep()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    // A copy would signal and wait for the same process a second time, after its number may have
    // gone to another one.
    RunningCopyOfSleep(const RunningCopyOfSleep&) = delete;
    RunningCopyOfSleep& operator=(const RunningCopyOfSleep&) = delete;

    pid_t pid() const { return m_pid; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    pid_t m_pid = 0;
};

// A communication service that answers with the scripted results and keeps the requests.
class ScriptedCloudSavesSynchronizer : public tolvan::cloud_storage::CloudSavesSynchronizer {
public:
    // The base class is called for the record it keeps, which the tests read through
    // syncRequests(). Its own answer is dropped and the scripted one returned.
    CloudSyncResult syncIfPossible(tolvan::cloud_storage::CloudSyncAttribute attributes,
                                   tolvan::service_message_interchange::CloudSyncContext context,
                                   const ProductId& productId, tolvan::fundamentals::Optional<unsigned long long> id,
                                   const tolvan::website_data::ProductAuthorization& authorization,
                                   const tolvan::product_management::CloudSavesConfiguration& configuration,
                                   std::string installationPath,
                                   const tolvan::protocols::communication_service::SynchronizationPolicy& policy,
                                   tolvan::protocols::communication_service::SynchronizationModifierFlag modifiers,
                                   bool enabled, std::chrono::minutes timeout,
                                   const tolvan::fundamentals::AbortSignal& abort,
                                   const std::function<void(float)>& progress, unsigned long long userId,
                                   unsigned short cloudSynchronisation) override
    {
        (void)CloudSavesSynchronizer::syncIfPossible(attributes, context, productId, id, authorization, configuration,
                                                     std::move(installationPath), policy, modifiers, enabled, timeout,
                                                     abort, progress, userId, cloudSynchronisation);
        return syncResult;
    }
    // Answers at once without waiting. The length of conflictWaits tells how often the task asked
    // for a resolution, and its entries with what timeout.
    CloudSyncResult waitForConflictResolution(const ProductId&, std::chrono::minutes timeout,
                                              const tolvan::fundamentals::AbortSignal&) override
    {
        conflictWaits.push_back(timeout);
        return resolution;
    }

    // Both answers start as Success, so a test that scripts nothing gets a synchronisation that
    // went through. The resolution matters after a Conflict, since the task does not ask for one
    // otherwise.
    CloudSyncResult syncResult = CloudSyncResult::Success;
    CloudSyncResult resolution = CloudSyncResult::Success;
    std::vector<std::chrono::minutes> conflictWaits;
};

// What one uninstall task reported.
struct UninstallReports {
    std::vector<ProductId> successes;
    std::vector<std::pair<ProductId, ProductOperationResult>> failures;
};

// Starts with the game's files on disk and leaves the records to the test: installGame makes the
// product installed, and storeCloudConfiguration adds what a synchronisation needs. A test that
// skips the second therefore runs without credentials.
class UninstallProductTaskTest : public StartUpTaskTest {
protected:
    UninstallProductTaskTest()
    {
        // The client makes the user-data monitor on its main thread, before any task asks it.
        (void)tolvan::website_data::UserDataMonitor::Instance().userId();
        // Member initialisers run before this body, so folder already has its value here.
        writeGame(folder, "1207", true);
    }

    void installGame(bool cloudStorage = true) { installGameAs(folder.string(), cloudStorage); }

    // Recorded under the folder text given, which names the game's folder.
    void installGameAs(const std::string& installPath, bool cloudStorage = true)
    {
        storeInstalled("1207", installPath, ProductInstallationState::Installed, ProductOperationState::Nothing, {},
                       cloudStorage);
    }

    // Credentials and a fresh configuration with a cloud-saves part, so that nothing is fetched.
    void storeCloudConfiguration()
    {
        // The product's row comes with its state.
        session() << tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                                ProductOperationState::Nothing);
        // The secret is a fixed text so that a test can search the log for it.
        session() << tolvan::website_data::ProductAuthorization(ProductId("1207"), "client-1207", "secret-1207",
                                                                std::chrono::system_clock::now());
        // The time is cast by hand because chrono does not convert to a coarser unit implicitly,
        // and the system clock may tick finer than microseconds.
        session() << tolvan::product_management::ProductConfiguration(
            ProductId("1207"),
            Poco::JSON::Parser()
                .parse(R"({"cloudStorage": {"enabled": true, "locations": [{"name": "saves", "location": "/s"}]}})")
                .extract<Poco::JSON::Object::Ptr>(),
            {}, std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
        commit();
    }

    // Hands back a connected task that has not been scheduled, so that a test can abort it or
    // attach a waiter before it runs. The AutoPtr takes over the reference that the new object
    // starts with.
    Poco::AutoPtr<UninstallProductTask> makeTask()
    {
        Poco::AutoPtr<UninstallProductTask> task(
            new UninstallProductTask(ProductId("1207"), synchronizer, false, cdnSender,
                                     std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>()));
        // A direct connection runs the lambda in the thread that emits, before the emit returns,
        // so reports is filled without an event loop turning here. The vectors have no lock of
        // their own: read them when the task has finished or is held.
        QObject::connect(
            task.get(), &UninstallProductTask::gameUninstallSuccess, task.get(),
            [this](const ProductId& id) { reports.successes.push_back(id); }, Qt::DirectConnection);
        QObject::connect(
            task.get(), &UninstallProductTask::gameUninstallFailure, task.get(),
            [this](const ProductId& id, ProductOperationResult result) { reports.failures.emplace_back(id, result); },
            Qt::DirectConnection);
        return task;
    }

    void uninstall() { runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(makeTask())); }

    // Tests compare this with the whole failures vector as its single element, which also proves
    // that the failure was reported once and for this product.
    std::pair<ProductId, ProductOperationResult> failure(ProductOperationResult result) const
    {
        return {ProductId("1207"), result};
    }

    std::string supportFolder() const
    {
        return tolvan::content_system::supportPrefix(tolvan::preferences::Preferences::Instance().supportPath(),
                                                     ProductId("1207"));
    }

    const fs::path folder = gameFolder("Tolvan Game");
    // The configuration is refetched and the local backend fails the request: the stored copy is used.
    tolvan::test_support::LocalCdn cdn;
    // Built from cdn, and members are constructed in the order of declaration, so cdn has to stay
    // above it.
    tolvan::content_system::testing_support::SignedInCdnSender cdnSender{cdn};
    ScriptedCloudSavesSynchronizer synchronizer;
    UninstallReports reports;
};

// The first four rows run the game from inside its folder, recorded under different spellings, and
// expect a refusal. The last two run from siblings: ".../Tolvan Game" is a text prefix of
// ".../Tolvan Game2/game-sleep", and "tolvan game" differs by case alone. A bare prefix test or a
// case-blind one would refuse them, so whole path components must be compared exactly.
TEST_F(UninstallProductTaskTest, AProcessRunningFromInsideTheFolderRefusesTheUninstallation)
{
    // The game's folder as a second disk's library linked into the home reaches it, and written
    // with repeated separators and dot components: the kernel names the running game otherwise.
    const fs::path library = folder.parent_path().parent_path() / "home" / "Games";
    // The link's parent must exist first, because creating a symbolic link does not create
    // folders.
    fs::create_directories(library.parent_path());
    // home/Games points to the folder that holds the game, so home/Games/Tolvan Game reaches the
    // same directory under another name.
    fs::create_directory_symlink(folder.parent_path(), library);
    const std::string linked = (library / folder.filename()).string();
    const std::string written = folder.parent_path().string() + "//./" + folder.filename().string() + "/";
    struct Row {
        fs::path executable;
        std::string installPath;
        bool refused;
    };
    const std::vector<Row> rows{
        {folder / "game-sleep", folder.string(), true},
        {folder / "Contents" / "MacOS" / "game-sleep", folder.string(), true},
        {folder / "game-sleep", linked, true},
        {folder / "Contents" / "MacOS" / "game-sleep", written, true},
        {gameFolder("Tolvan Game2") / "game-sleep", folder.string(), false},
        {gameFolder("tolvan game") / "game-sleep", folder.string(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.executable.string() + " installed as " + row.installPath);
        writeGame(folder, "1207", true);
        // Also puts the operation state back to Nothing, which a refused row leaves at
        // Uninstalling.
        installGameAs(row.installPath);
        reports = {};
        // A new capture for each row lets the counts below start from zero.
        const tolvan::service_library::LogCapture capture;
        {
            // The inner block keeps the process alive during the uninstall and the log check that
            // needs its number, and ends it before the next row starts its own.
            const RunningCopyOfSleep running(row.executable);
            uninstall();
            // The log must give the path as the kernel knows it. In the linked row it names the
            // real folder, although the product was recorded under home/Games.
            EXPECT_EQ(capture.count(fmt::format("PID: {}, path: {}", running.pid(), running.path())),
                      row.refused ? 1U : 0U);
        }
        if (row.refused) {
            EXPECT_TRUE(capture.contains("Cannot uninstall product '1207', as there is at least one process running "
                                         "inside the product's folder. Running processes:"));
            // One entry in total means that no other process was listed along with the child, such
            // as the test itself.
            EXPECT_EQ(capture.count("PID: "), 1U);
            EXPECT_EQ(reports.failures, (std::vector{failure(ProductOperationResult::FailedRunningProcess)}));
            EXPECT_TRUE(reports.successes.empty());
            EXPECT_TRUE(fs::exists(folder / "game.dat"));
            // The game was recorded with Nothing, so the task stores Uninstalling before it looks
            // for processes, and a refusal does not put it back.
            EXPECT_EQ(storedState("1207"),
                      tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                                 ProductOperationState::Uninstalling));
        } else {
            EXPECT_TRUE(reports.failures.empty());
            EXPECT_EQ(reports.successes, std::vector<ProductId>{ProductId("1207")});
            EXPECT_FALSE(fs::exists(folder));
            // The sibling's file must outlive the deletion of the game's folder, which shows that
            // the deletion does not go by a name prefix either.
            EXPECT_TRUE(fs::exists(row.executable));
        }
        // Checked for both outcomes: a lock kept after a refusal would block the next attempt.
        EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
    }
}

// A synchronisation that failed or is switched off does not keep the game from being removed. A
// Conflict leaves the decision to waitForConflictResolution: Success goes on with the deletion,
// while TimeOut and Aborted both keep the files and end in FailProductUninstalling.
TEST_F(UninstallProductTaskTest, TheLastSynchronisationRunsWithTheUninstallationsArgumentsAndItsConflictDecides)
{
    struct Row {
        const char* name;
        bool cloudStorage;
        CloudSyncResult sync;
        // Has an effect in the Conflict rows alone; elsewhere the value is never asked for.
        CloudSyncResult resolution;
        bool uninstalled;
    };
    const std::vector<Row> rows{
        {"synchronised", true, CloudSyncResult::Success, CloudSyncResult::Success, true},
        {"switched off for the game", false, CloudSyncResult::SyncDisabled, CloudSyncResult::Success, true},
        {"failed", true, CloudSyncResult::RequestFailed, CloudSyncResult::Success, true},
        {"conflict resolved", true, CloudSyncResult::Conflict, CloudSyncResult::Success, true},
        {"conflict left open", true, CloudSyncResult::Conflict, CloudSyncResult::TimeOut, false},
        {"conflict wait aborted", true, CloudSyncResult::Conflict, CloudSyncResult::Aborted, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeGame(folder, "1207", true);
        installGame(row.cloudStorage);
        storeCloudConfiguration();
        reports = {};
        synchronizer.syncResult = row.sync;
        synchronizer.resolution = row.resolution;
        synchronizer.conflictWaits.clear();
        // The synchronizer's record grows over all rows, so the new request is found by comparing
        // with the count from before the run.
        const std::size_t before = synchronizer.syncRequests().size();
        const tolvan::service_library::LogCapture capture;
        uninstall();

        const auto requests = synchronizer.syncRequests();
        // Stops the test here on a mismatch, because back() on an empty list would be undefined
        // behaviour.
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        // Compared as a plain number so that a flag added or lost shows up: 0xCF has bits 0 to 3,
        // 6 and 7 set. The modifiers below are held to 5, bits 0 and 2, in the same way.
        EXPECT_EQ(static_cast<unsigned>(request.attributes), 0xCFU);
        EXPECT_EQ(request.context, tolvan::service_message_interchange::CloudSyncContext::Uninstall);
        EXPECT_EQ(static_cast<int>(request.policy), 0);
        EXPECT_EQ(static_cast<int>(request.modifiers), 5);
        // Both the game's own setting and the client's preference must be on. In the switched-off
        // row the request is still made, with enabled false: the task leaves the skipping to the
        // synchronizer.
        EXPECT_EQ(request.enabled,
                  row.cloudStorage && tolvan::preferences::Preferences::Instance().featureCloudSaves());
        EXPECT_EQ(request.timeout.count(), 0);
        EXPECT_EQ(request.installationPath, folder.string());
        EXPECT_EQ(request.authorization.clientId(), "client-1207");
        EXPECT_TRUE(request.installationId.hasValue());
        EXPECT_EQ(synchronizer.conflictWaits.size(), row.sync == CloudSyncResult::Conflict ? 1U : 0U);
        // The credentials travel through the task to the synchronizer, and none of its log lines
        // may carry the secret.
        EXPECT_FALSE(capture.contains("secret-1207"));
        if (row.uninstalled) {
            EXPECT_EQ(reports.successes.size(), 1U);
            EXPECT_FALSE(fs::exists(folder));
        } else {
            EXPECT_EQ(reports.failures, (std::vector{failure(ProductOperationResult::FailProductUninstalling)}));
            EXPECT_TRUE(fs::exists(folder / "game.dat"));
            EXPECT_TRUE(capture.contains(
                fmt::format("Failed to resolve cloud sync conflict before uninstalling product '1207': {}. Game will "
                            "not be uninstalled.",
                            row.resolution)));
        }
    }
}

// QuotaExceeded makes the task pause itself before it has deleted or reported anything. The user
// then either lets it go on, which removes the game, or aborts it, which keeps it.
TEST_F(UninstallProductTaskTest, AFullQuotaHoldsTheTaskUntilTheUserDecides)
{
    struct Row {
        const char* name;
        bool abortInstead;
    };
    for (const Row row : {Row{"unpaused", false}, Row{"deleted by the user", true}}) {
        SCOPED_TRACE(row.name);
        writeGame(folder, "1207", true);
        installGame();
        storeCloudConfiguration();
        reports = {};
        synchronizer.syncResult = CloudSyncResult::QuotaExceeded;
        // The test keeps its own reference because it goes on asking, unpausing or aborting the
        // task after the scheduler has been given it.
        auto task = makeTask();
        TaskFinishedWaiter finished;
        // Attached before the task is pushed; attached later, it could miss the end of a quick
        // run.
        task->taskFinished += Poco::delegate(&finished, &TaskFinishedWaiter::onFinished);
        ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task)),
                  tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        // Ends on either outcome. A task that finishes without pausing then fails the assertion
        // below instead of leaving this loop to spin for good.
        while (!task->isPaused() && !finished.hasFinished()) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(task->isPaused());
        EXPECT_TRUE(reports.successes.empty() && reports.failures.empty()) << "held while paused";
        EXPECT_TRUE(fs::exists(folder / "game.dat"));
        if (row.abortInstead) {
            // No unpause follows, so the abort alone has to wake the paused task and bring it to
            // its end.
            task->abort(tolvan::fundamentals::AbortReason::UserRequestedDelete);
        } else {
            // The synchronizer would still answer QuotaExceeded, yet this row must end in success.
            // After the user's decision the task therefore must not return to the pause for the
            // same answer.
            task->unpause();
        }
        ASSERT_TRUE(finished.wait());
        // The delegate holds a plain pointer to the waiter, which is destroyed at the end of this
        // row, so it is taken off first.
        task->taskFinished -= Poco::delegate(&finished, &TaskFinishedWaiter::onFinished);
        if (row.abortInstead) {
            EXPECT_EQ(reports.failures, (std::vector{failure(ProductOperationResult::AbortOnUserRequest)}));
            EXPECT_TRUE(fs::exists(folder / "game.dat"));
        } else {
            EXPECT_EQ(reports.successes, std::vector<ProductId>{ProductId("1207")});
            EXPECT_FALSE(fs::exists(folder));
        }
    }
}

// The abort is requested before the task is scheduled, so it is already pending when the run
// starts. Two reasons have results of their own; ProductUninstalled ends in the general
// FailProductUninstalling.
TEST_F(UninstallProductTaskTest, AnAbortBeforeTheDeletionEndsWithTheResultOfItsReason)
{
    const std::vector<std::pair<tolvan::fundamentals::AbortReason, ProductOperationResult>> rows{
        {tolvan::fundamentals::AbortReason::UserRequestedDelete, ProductOperationResult::AbortOnUserRequest},
        {tolvan::fundamentals::AbortReason::ClientShutdown, ProductOperationResult::ClientShutdown},
        {tolvan::fundamentals::AbortReason::ProductUninstalled, ProductOperationResult::FailProductUninstalling},
    };
    // One setup serves all rows, since an aborted run leaves the files where they are.
    installGame();
    for (const auto& [reason, result] : rows) {
        reports = {};
        auto task = makeTask();
        task->abort(reason);
        runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
        EXPECT_EQ(reports.failures, (std::vector{failure(result)}));
        EXPECT_TRUE(fs::exists(folder / "game.dat"));
    }
}

// Credentials are missing because storeCloudConfiguration is not called. The task logs that once,
// skips the synchronisation and still succeeds.
TEST_F(UninstallProductTaskTest, WithoutCredentialsTheGameGoesWithoutSynchronisationAndWithItsSupportFolder)
{
    installGame();
    // Gives the support folder some content first; without it the later check that the folder is
    // gone would pass even if nothing had been deleted.
    tolvan::test_support::writeFileContents(fs::path(supportFolder()) / "setup.log", "s");
    const tolvan::service_library::LogCapture capture;
    uninstall();

    EXPECT_EQ(capture.count("Could not retrieve auth info for product '1207' during uninstallation."), 1U);
    EXPECT_TRUE(synchronizer.syncRequests().empty());
    EXPECT_EQ(reports.successes, std::vector<ProductId>{ProductId("1207")});
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(supportFolder()));
    // The library folder around the game must stay, since it can hold other games.
    EXPECT_TRUE(fs::exists(folder.parent_path()));
    EXPECT_EQ(storedState("1207").operationState(), ProductOperationState::Uninstalling)
        << "the rows are the removal task's";
}

// The installation state is None, so the folder comes from the stored modification target. A
// process inside it would refuse the uninstallation of an installed game, but does not here, and
// no synchronisation is requested although credentials and configuration are stored.
TEST_F(UninstallProductTaskTest, AnInterruptedInstallationIsRemovedFromItsTargetWithoutTheProcessCheck)
{
    storeCloudConfiguration();
    // Has to come after storeCloudConfiguration, which stores the product as Installed. In the
    // other order the test would deal with an installed game.
    session() << tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::None,
                                                            ProductOperationState::Installing);
    storeTarget("1207", folder.string());
    commit();
    // Linux lets the file of a running program be unlinked, so the child does not stand in the way
    // of the deletion.
    const RunningCopyOfSleep running(folder / "game-sleep");
    uninstall();

    EXPECT_EQ(reports.successes, std::vector<ProductId>{ProductId("1207")});
    EXPECT_FALSE(fs::exists(folder / "game.dat"));
    EXPECT_TRUE(synchronizer.syncRequests().empty());
}

// Neither an installed folder nor a target is recorded. An empty path joined with a subfolder
// becomes relative and points into the working directory, so the test moves to a folder with files
// of its own and expects them to be left alone.
TEST_F(UninstallProductTaskTest, WithoutAnyFolderNothingButTheSupportFolderIsTouched)
{
    session() << tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::None,
                                                            ProductOperationState::Nothing);
    commit();
    // A path resolved against the working directory would reach these.
    const fs::path working = m_folder / "working";
    tolvan::test_support::writeFileContents(working / "__redist" / "keep", "k");
    tolvan::test_support::writeFileContents(working / "keep", "k");
    // Collects the paths below the test folder, not their contents. Names that begin with the
    // database's file name are left out, because files next to it, which share that beginning, may
    // come and go as the task writes.
    const auto listing = [this] {
        std::set<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder.path())) {
            if (entry.path().filename().string().rfind("tolvan-2.0.db", 0) != 0) {
                entries.insert(entry.path().string());
            }
        }
        return entries;
    };
    const auto before = listing();
    const fs::path previous = fs::current_path();
    fs::current_path(working);
    const tolvan::service_library::LogCapture capture;
    uninstall();
    // The working directory belongs to the whole process, so it is put back as soon as the task
    // has ended and before anything is checked.
    fs::current_path(previous);

    EXPECT_TRUE(capture.contains("Product '1207' has no installation folder; no game files are removed."));
    EXPECT_EQ(listing(), before);
    // Having no files to delete still counts as a success.
    EXPECT_EQ(reports.successes, std::vector<ProductId>{ProductId("1207")});
}

// The refusals the page would be told.
class UninstallRefusals : public tolvan::communication::ActionMonitor {
public:
    void handleAction(const tolvan::communication::Action& action) override
    {
        // Actions of other types are ignored. Command, arguments and error are joined with spaces,
        // so that one comparison covers all three and their number.
        if (const auto* refusal = dynamic_cast<const tolvan::communication::SendCommandErrorMessageAction*>(&action)) {
            lines.push_back(refusal->requestedCommand() + " " + refusal->requestedArguments().text() + " " +
                            refusal->error());
        }
    }
    std::vector<std::string> lines;
};

// The uninstall was said to run: a holder of the product's lock (a check of the product, the end of
// the install the uninstall cancelled) is waited for, however long it holds it, and only a stop or a
// cancel ends the wait, with its result and the game kept.
TEST_F(UninstallProductTaskTest, ALockHeldElsewhereIsWaitedForUntilItGoesOrTheTaskIsAborted)
{
    // The row in which the holder lets go comes first and deletes the folder, so it writes the
    // game again for the aborted row after it.
    for (const bool abortInstead : {false, true}) {
        SCOPED_TRACE(abortInstead ? "aborted while it waits" : "the holder lets go");
        installGame();
        reports = {};
        const tolvan::service_library::LogCapture capture;
        // Kept on the heap so that the lock can be released in the middle of the test with reset()
        // rather than at the end of a scope.
        std::unique_ptr<tolvan::product_management::ProductLock> held(new tolvan::product_management::ProductLock(
            tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "Elsewhere")));
        auto task = makeTask();
        TaskFinishedWaiter finished;
        task->taskFinished += Poco::delegate(&finished, &TaskFinishedWaiter::onFinished);
        ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task)),
                  tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        // Said once its first try has run out.
        ASSERT_TRUE(tolvan::test_support::processEventsUntil([&] {
            return capture.contains("The uninstallation of product '1207' waits for the product: ") ||
                   finished.hasFinished();
        }));
        EXPECT_FALSE(finished.hasFinished());
        EXPECT_TRUE(reports.successes.empty() && reports.failures.empty());
        EXPECT_TRUE(fs::exists(folder / "game.dat"));
        if (abortInstead) {
            // The lock is still held at this point, so the abort has to end the wait without the
            // task ever getting the product.
            task->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
        } else {
            held.reset();
        }
        ASSERT_TRUE(finished.wait());
        task->taskFinished -= Poco::delegate(&finished, &TaskFinishedWaiter::onFinished);
        if (abortInstead) {
            EXPECT_EQ(reports.failures, (std::vector{failure(ProductOperationResult::ClientShutdown)}));
            EXPECT_TRUE(reports.successes.empty());
            EXPECT_TRUE(fs::exists(folder / "game.dat"));
            held.reset();
        } else {
            EXPECT_EQ(reports.successes, std::vector<ProductId>{ProductId("1207")});
            EXPECT_TRUE(reports.failures.empty());
            EXPECT_FALSE(fs::exists(folder));
            writeGame(folder, "1207", true);
        }
    }
}

TEST_F(UninstallProductTaskTest, AMissingStateIsARefusalThePageShowsWithoutASignal)
{
    // Records the game in full and then takes away its state row alone. The files are still there,
    // so the refusal must come from the missing state.
    installGame();
    execute("DELETE FROM ProductStates WHERE productId = 1207");
    commit();
    const tolvan::service_library::LogCapture capture;
    // Has to exist before the uninstall runs, or it would not hear the refusal.
    UninstallRefusals refusals;
    uninstall();
    // Works off the pending Qt events and then the registry's calls, so that the refusal has
    // arrived before lines is read.
    QCoreApplication::processEvents();
    tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
    // A game that is not installed: a refusal the page shows, not a failed task.
    EXPECT_TRUE(capture.contains("Refused uninstalling product '1207': it is not installed."));
    EXPECT_FALSE(capture.contains("Critical")) << ::testing::PrintToString(capture.lines());
    // Follows the joining in handleAction: "UninstallGame", a space, the arguments as JSON, a
    // space, and the error's text.
    EXPECT_EQ(refusals.lines,
              std::vector<std::string>{R"(UninstallGame {"GameReleaseKey":"qov_1207"} The game is not installed.)"});
    EXPECT_TRUE(reports.successes.empty());
    EXPECT_TRUE(reports.failures.empty());
    EXPECT_TRUE(fs::exists(folder / "game.dat"));
}

// The results the removal raised.
struct RemovalEvents {
    // Poco hands the sender over as the first argument; it is not needed here.
    void onUninstalled(const void*, const ProductUninstallationResult& result) { results.push_back(result); }
    std::vector<ProductUninstallationResult> results;
};

class RemoveGameFromDbTaskTest : public StartUpTaskTest {
protected:
    // Runs one removal to its end. The subscriber is called during the task's own announcement,
    // and a claim passed in files goes to the task, which then decides when to give it up.
    void remove(const std::function<void()>& subscriber = {},
                std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files = nullptr)
    {
        Poco::AutoPtr<RemoveGameFromDbTask> task(new RemoveGameFromDbTask(ProductId("1207"), 7));
        task->holdGameFiles(std::move(files));
        task->uninstalledEvent += Poco::delegate(&events, &RemovalEvents::onUninstalled);
        // An empty std::function throws when called, so the second delegate is added only when
        // there is something to call.
        if (subscriber) {
            task->uninstalledEvent += Poco::delegate(&subscriberCalls, &SubscriberCalls::onUninstalled);
            subscriberCalls.call = subscriber;
        }
        // The abort is pending before the run, and the tests still expect the rows to be gone: by
        // this stage the game's files have been deleted, so a user's abort must not leave its
        // records behind.
        task->abort(tolvan::fundamentals::AbortReason::UserRequestedDelete);
        runTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    }

    // Rows of every table the removal empties for the product.
    void storeProductRows()
    {
        const tolvan::fundamentals::GameReleaseKey key(ProductId("1207"));
        session() << tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                                ProductOperationState::Uninstalling);
        storeTarget("1207", gameFolder("Tolvan Game").string());
        execute(
            "INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES ('game.dat', 1207, 'h', 0)");
        // The 7 is the same number that remove() gives the task. With another one, the play task
        // might not count as one to be removed.
        session() << tolvan::sql_fundamentals::PlayTask(key, 7ULL, 1, std::string("game.dat"), {}, std::string("Mine"),
                                                        tolvan::sql_fundamentals::PlayTaskType::Custom, false);
        commit();
    }

    // The table's name is joined into the statement because SQL cannot bind it as a parameter. It
    // must be a table with a productId column.
    long long rowsOf1207(const std::string& table)
    {
        return count("SELECT COUNT(*) FROM " + table + " WHERE productId = 1207");
    }

    // Gives Poco::delegate a method to bind to and passes the call on to a lambda. An exception
    // from the lambda travels back into the task that raised the event.
    struct SubscriberCalls {
        void onUninstalled(const void*, const ProductUninstallationResult&) { call(); }
        std::function<void()> call;
    };

    RemovalEvents events;
    SubscriberCalls subscriberCalls;
};

// The product has a state but is not among the installed ones, so the result carries no DLCs. The
// removal must empty the tables in both rows, while stored settings are changed rather than
// deleted.
TEST_F(RemoveGameFromDbTaskTest, AProductNoLongerInstalledLosesEveryRowAndItsSettingsSelection)
{
    struct Row {
        const char* name;
        bool withSettings;
    };
    for (const Row row : {Row{"with settings", true}, Row{"without settings", false}}) {
        SCOPED_TRACE(row.name);
        events.results.clear();
        storeProductRows();
        if (row.withSettings) {
            tolvan::product_management::ProductSettings settings{
                tolvan::fundamentals::GameReleaseKey(ProductId("1207"))};
            // The build and the update switch are expected to return to their defaults, no build
            // and true, so both are set to something else. The branch "beta" is a choice that
            // outlives the removal.
            settings.selectedBuildId = 5;
            settings.autoUpdateEnabled = false;
            settings.selectedBranch = std::string("beta");
            session() << settings;
            commit();
        }
        // Without a name the title falls back to the product's number, which gives "1207".
        execute("UPDATE Products SET name = NULL WHERE id = 1207");
        commit();
        remove();

        ASSERT_EQ(events.results.size(), 1U);
        const auto& result = events.results[0];
        EXPECT_EQ(result.productId, ProductId("1207"));
        EXPECT_TRUE(result.dlcs.empty());
        EXPECT_EQ(result.title, "1207");
        EXPECT_TRUE(result.success);
        EXPECT_EQ(rowsOf1207("ProductStates"), 0);
        EXPECT_EQ(rowsOf1207("GameFiles"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ModificationTargets"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PlayTasks"), 0);
        // The removal must not create a settings row for a product that had none.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ProductSettings"), row.withSettings ? 1 : 0);
        if (row.withSettings) {
            const auto stored = tolvan::product_management::ProductSettings::storedSettingsOrDefault(
                tolvan::fundamentals::GameReleaseKey(ProductId("1207")), session());
            EXPECT_FALSE(stored.selectedBuildId.hasValue());
            EXPECT_TRUE(stored.autoUpdateEnabled);
            EXPECT_EQ(stored.selectedBranch, tolvan::fundamentals::Optional<std::string>("beta"));
            // The next row expects no settings at all, so the one kept here is cleared away.
            execute("DELETE FROM ProductSettings");
            commit();
        }
    }
}

// The DLCs and the title have to be read before the records are deleted, since they are handed on
// in the result. Afterwards both the set in memory and its table must be without the product.
TEST_F(RemoveGameFromDbTaskTest, AnInstalledProductHandsItsDlcsAndTitleOnAndLeavesTheSet)
{
    writeGame(gameFolder("Tolvan Game"), "1207", true);
    storeInstalled("1207", gameFolder("Tolvan Game").string(), ProductInstallationState::Installed,
                   ProductOperationState::Uninstalling, {ProductId("1300"), ProductId("1301")});
    // Comes after storeInstalled, because an update changes nothing while the product has no row.
    execute("UPDATE Products SET name = 'Tolvan Game' WHERE id = 1207");
    commit();
    // The cached mini-manifest goes too: a new one is read from the folder next time.
    (void)tolvan::offline_products::MiniManifestContents(gameFolder("Tolvan Game").string(), ProductId("1207"), false);
    // With the folder gone, a later read can succeed from the cache alone. The exception expected
    // at the end therefore proves that the cached manifest was dropped too.
    fs::remove_all(gameFolder("Tolvan Game"));
    remove();

    ASSERT_EQ(events.results.size(), 1U);
    EXPECT_EQ(events.results[0].dlcs, (std::set<ProductId>{ProductId("1300"), ProductId("1301")}));
    EXPECT_EQ(events.results[0].title, "Tolvan Game");
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM InstalledBaseProducts"), 0);
    EXPECT_THROW((void)tolvan::offline_products::MiniManifestContents(gameFolder("Tolvan Game").string(),
                                                                      ProductId("1207"), false),
                 std::exception);
    EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
}

// Those who hear that the game is gone find it free: what they start at once (an install, a
// launch, a command) is not refused as if the uninstall still held it.
TEST_F(RemoveGameFromDbTaskTest, TheGameIsFreeWhenItsRemovalIsAnnounced)
{
    storeProductRows();
    auto& writers = tolvan::product_management::GameFileWriters::Instance();
    auto files = writers.tryClaim(ProductId("1207"), tolvan::product_management::GameFileWriter::Uninstall,
                                  [] { return false; });
    // The claim is then moved into the task, so nothing in this test can release it and the task
    // has to do so itself.
    ASSERT_TRUE(files);
    bool heard = false;
    remove(
        [&] {
            // Without this flag the test would pass unnoticed if the subscriber were never called,
            // since the checks below it would not run.
            heard = true;
            EXPECT_FALSE(writers.writer(ProductId("1207")));
            EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
        },
        std::move(files));
    EXPECT_TRUE(heard);
    EXPECT_EQ(rowsOf1207("ProductStates"), 0);
}

// The exception is thrown during the announcement, which comes after the rows are deleted, so they
// stay deleted. The task catches it, logs its text behind a fixed sentence and still releases the
// product's lock.
TEST_F(RemoveGameFromDbTaskTest, AFailingSubscriberIsLoggedAfterTheRowsAreGone)
{
    storeProductRows();
    const tolvan::service_library::LogCapture capture;
    remove([] { throw tolvan::error_handling::TracedError("the core is gone"); });
    EXPECT_TRUE(capture.contains("Failed to remove the product '1207' from the database. the core is gone"));
    EXPECT_EQ(rowsOf1207("ProductStates"), 0);
    EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
}

}  // namespace
}  // namespace TolvanClient::tasks_test
