/*
 * Runs the install task against a scripted content store and checks what reaches the disk, the
 * database and the set of installed products, together with the results, progress and log lines.
 * The usual path is to build and serve a repository, prepare the installation, run the task to its
 * end and then read the reports that its signals filled. The fixture connects those signals before
 * the run. Results and progress are appended, so a test that installs more than once clears the
 * reports in between. Failures are brought about from outside: through the folder, the repository,
 * the synchroniser, an abort or a stop.
 */
#include "client_core/tasks/InstallProductTask.h"

#include "error_handling/TracedError.h"
#include "file_system/Volumes.h"
#include "hashing/Hashing.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "json/Object.h"

#include "TasksTestSupport.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

namespace TolvanClient::tasks_test {
namespace {

namespace fs = std::filesystem;
using tolvan::content_system::ProgressUpdate;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_management::ProductOperationResultWithParam;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::scheduling::ProductOperationPhase;

// What one install task reported: its results (with whether the product was locked as each came)
// and its progress.
struct InstallTaskReports {
    std::vector<ProductOperationResultWithParam> results;
    // Filled together with results, so the entry at an index tells the lock's state when the
    // result at the same index arrived.
    std::vector<bool> lockedAtResult;
    std::vector<ProgressUpdate> progress;
};

// A communication service that fails every synchronisation request.
class FailingCloudSavesSynchronizer : public tolvan::cloud_storage::CloudSavesSynchronizer {
public:
    tolvan::service_message_interchange::CloudSyncResult
    syncIfPossible(tolvan::cloud_storage::CloudSyncAttribute, tolvan::service_message_interchange::CloudSyncContext,
                   const ProductId&, tolvan::fundamentals::Optional<unsigned long long>,
                   const tolvan::website_data::ProductAuthorization&,
                   const tolvan::product_management::CloudSavesConfiguration&, std::string,
                   const tolvan::protocols::communication_service::SynchronizationPolicy&,
                   tolvan::protocols::communication_service::SynchronizationModifierFlag, bool, std::chrono::minutes,
                   const tolvan::fundamentals::AbortSignal&, const std::function<void(float)>&, unsigned long long,
                   unsigned short) override
    {
        // Thrown rather than returned as a CloudSyncResult, so the task has to cope with an
        // exception leaving the synchroniser. The text comes back in the log line that the failed
        // synchronisation test expects, so the two must change together.
        throw tolvan::error_handling::TracedError("the communication service went away");
    }
};

// GoogleTest makes a new fixture object for each test, so the reports start empty; a test with
// several installs has to reset them itself.
class InstallProductTaskTest : public ProductTaskTest {
protected:
    // Uses the fixture's own synchroniser, whose syncRequests() shows whether and how the task
    // asked for a synchronisation.
    Poco::AutoPtr<tolvan::task::InstallProductTask> makeTask() { return makeTaskWith(synchronizer); }

    // The synchroniser is taken by reference and handed on to the task, so the caller must keep it
    // alive for as long as the task runs.
    Poco::AutoPtr<tolvan::task::InstallProductTask> makeTaskWith(tolvan::cloud_storage::CloudSavesSynchronizer& used)
    {
        // AutoPtr takes over the reference that new created, so nothing has to be released by
        // hand. The 7 and the 250 come back as userId and cloudSynchronisation in the recorded
        // request, where the cloud-saves test checks them.
        Poco::AutoPtr<tolvan::task::InstallProductTask> task(
            new tolvan::task::InstallProductTask(ProductId("1207"), false, sender, controller.paused(), used, 7, 250));
        // The direct connection runs the slot inside the emission, on the emitting thread. A
        // queued one would read the lock later, when its state no longer tells whether it was held
        // as the result came.
        QObject::connect(
            task.get(), &tolvan::task::InstallProductTask::installFinishedEvent, task.get(),
            [this](const ProductOperationResultWithParam& result) {
                reports.results.push_back(result);
                reports.lockedAtResult.push_back(
                    tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
            },
            Qt::DirectConnection);
        // Direct as well, so the updates are stored in the order of their emission, which the
        // tests rely on when they look at the first, the last or neighbouring updates.
        QObject::connect(
            task.get(), &tolvan::task::InstallProductTask::progressEvent, task.get(),
            [this](const ProgressUpdate& update) { reports.progress.push_back(update); }, Qt::DirectConnection);
        return task;
    }

    void install()
    {
        auto task = makeTask();
        // The second pointer shares ownership with task, so the object and its connections last
        // until this method returns, whatever run does with its own pointer.
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    }

    // Loads the product by its id and gives an empty string when no name is set, so a missing
    // title shows as a failed comparison. Call it after the run, once the task has written its
    // record.
    std::string storedTitle()
    {
        m_database->release();
        m_database->reacquire();
        tolvan::sql_fundamentals::Product product(ProductId("1207"));
        session() >> product;
        return product.name().valueOr("");
    }

    // False when no progress was reported at all, so an EXPECT_FALSE on it means something only
    // after a check that there was progress.
    bool hasPhase(ProductOperationPhase phase) const
    {
        return std::any_of(reports.progress.begin(), reports.progress.end(),
                           [phase](const ProgressUpdate& update) { return update.phase == phase; });
    }

    // Written by the slots during a run without a lock of its own, so it is read after run has
    // returned.
    InstallTaskReports reports;
};

TEST_F(InstallProductTaskTest, InstallsARealBuildAndRecordsIt)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    prepareInstallation(installationPath);
    tolvan::service_library::LogCapture capture;
    install();

    // The hash of the file on disk is compared with that of the expected bytes, so a truncated or
    // wrongly assembled file fails here.
    EXPECT_EQ(tolvan::hashing::md5FileHasher(tolvan::file_system::Path(installationPath + "/game.dat"),
                                             tolvan::fundamentals::AbortSignal::nonAbortable_),
              tolvan::hashing::md5StringHasher(gameBytes));
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "data/level.pak"), levelBytes);
    // Fatal on purpose, as the two indexed reads below would run past the end of a shorter list.
    ASSERT_GE(reports.progress.size(), 2U);
    EXPECT_EQ(reports.progress[0], (ProgressUpdate{ProductOperationPhase::InstallStarted, 0, 0, 0}));
    EXPECT_EQ(reports.progress[1], (ProgressUpdate{ProductOperationPhase::GettingFileList, 0, 0, 0}));
    EXPECT_FALSE(hasPhase(ProductOperationPhase::SyncingCloudStorage)) << "no cloud-saves part";
    // One result per run is part of the contract: a task that reports twice or not at all stops
    // the test here, before results[0] is read.
    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::Success);
    EXPECT_TRUE(reports.results[0].params.empty());
    EXPECT_FALSE(reports.lockedAtResult[0]) << "the lock is released before the result";
    EXPECT_EQ(storedState(),
              tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Installed,
                                                         ProductOperationState::Nothing));
    EXPECT_EQ(storedTitle(), "Tolvan Game");
    const auto installed = tolvan::product_management::InstalledProducts::Instance().tryProduct(ProductId("1207"));
    // The look-up gives an empty value for a product the set does not hold, so this comes before
    // the dereferences.
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->generation(), 2);
    EXPECT_EQ(installed->installPath(), installationPath);
    // No configuration with cloud storage was stored for the product, so the synchroniser must not
    // be called at all.
    EXPECT_TRUE(synchronizer.syncRequests().empty());
    EXPECT_TRUE(capture.contains("InstallProductTask for product 1207 ("));
    EXPECT_FALSE(capture.contains("Client Service is not installed")) << "a folder our user can write";
}

// With every file in place the install asks the builds list once more; while the content service
// holds that answer, the task says every second what it waits for and how long, and clears the
// wait once the answer comes.
TEST_F(InstallProductTaskTest, AFinishedDownloadSaysItWaitsForTheContentService)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    // Atomics, because the task's slot writes both while the content service's handler reads them.
    // The handler blocks until the slot has run, so the two work on different threads.
    std::atomic<bool> finishing{false};
    std::atomic<std::uint32_t> waited{0};
    const std::string answer = buildsListAnswer(build);
    // Registered after serve(build), so that this handler is the one in force for the path. While
    // finishing is false it answers at once, which lets the first look-up and the download go
    // through.
    cdn.contentService().on("/products/1207/os/osx/builds",
                            [&finishing, &waited, answer](const tolvan::test_support::RecordedRequest&) {
                                // Held until the task has said twice that it waits; the deadline
                                // is only a bound against a hung run.
                                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                                // The first wait update carries 0 seconds, so finishing turns true
                                // while waited stays 0, and the request is held. The update with 1
                                // second sets waited to 1 and frees it. The short sleep keeps the
                                // loop from taking a whole core.
                                while (finishing && waited < 1 && std::chrono::steady_clock::now() < deadline) {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                }
                                return tolvan::test_support::ScriptedResponse::json(200, answer);
                            });
    prepareInstallation(installationPath);
    auto task = makeTask();
    // A second slot on the same signal, next to the recording one from makeTask. It has to be
    // direct, since the handler waits for its effect while the run is still under way.
    QObject::connect(
        task.get(), &tolvan::task::InstallProductTask::progressEvent, task.get(),
        [&finishing, &waited](const ProgressUpdate& update) {
            // Updates outside the wait carry no seconds and must not start the hold, or the builds
            // list asked for at the start could be held too.
            if (update.secondsWaitingForContentService) {
                finishing = true;
                // Keeps the largest figure seen. Load and store are separate steps, which is
                // enough here because this slot is the one writer.
                waited = std::max(waited.load(), *update.secondsWaitingForContentService);
            }
        },
        Qt::DirectConnection);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::Success);
    EXPECT_EQ(tolvan::test_support::readFileContents(fs::path(installationPath) / "data/level.pak"), levelBytes);
    const auto isWait = [](const ProgressUpdate& update) {
        return static_cast<bool>(update.secondsWaitingForContentService);
    };
    const auto firstWait = std::find_if(reports.progress.begin(), reports.progress.end(), isWait);
    // Without a wait update firstWait would be the end iterator, and the dereferences below would
    // be invalid.
    ASSERT_NE(firstWait, reports.progress.end());
    // The wait is announced at once with 0, not after its first second has passed.
    EXPECT_EQ(*firstWait->secondsWaitingForContentService, 0U);
    EXPECT_EQ(firstWait->downloadProgress, 1.0F) << "the wait begins once the download is whole";
    // Searches the range before firstWait, which leaves out the wait update itself, although that
    // one may be in the same phase.
    EXPECT_TRUE(std::any_of(reports.progress.begin(), firstWait, [](const ProgressUpdate& update) {
        return update.phase == ProductOperationPhase::DownloadingFiles;
    })) << "the files came before the wait";
    // Searching from the back finds the last wait. The base() of a reverse iterator points one
    // past the element it refers to: with waits at positions 5, 6 and 7, lastWait refers to 7 and
    // lastWait.base() to 8, the update that followed the wait.
    const auto lastWait = std::find_if(reports.progress.rbegin(), reports.progress.rend(), isWait);
    EXPECT_GE(*lastWait->secondsWaitingForContentService, 1U) << "the seconds grow as it waits";
    // If a wait were the last thing reported, base() would be the end of the list and could not be
    // read.
    ASSERT_NE(lastWait.base(), reports.progress.end());
    EXPECT_EQ(*lastWait.base(), (ProgressUpdate{ProductOperationPhase::DownloadingFiles, 1, 0, 0}))
        << "the answer ends the wait";
}

// A short holder of the lock (an install command's check) makes the task wait, not fail.
TEST_F(InstallProductTaskTest, ALockHeldForAMomentIsWaitedFor)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    prepareInstallation(installationPath);
    // Seeing this line proves that the task met the lock; it is also the cue for the holder to let
    // go.
    const std::string waiting = "Will wait and attempt to lock 'InstallProductTask' again.";
    // Made before the holder starts, because the holder polls it from its own thread.
    const tolvan::service_library::LogCapture capture(8,
                                                      {std::string(tolvan::product_management::productLockerChannel)});
    std::atomic<bool> locked{false};
    std::atomic<bool> finished{false};
    // Takes the lock on a thread of its own and keeps it until the task has logged that it waits.
    // finished ends the loop for a task that gave up without waiting, and the deadline ends it if
    // neither happens, so the loop cannot run for good.
    std::thread holder([&] {
        // Held by scope: the lock goes when the lambda returns, which lets the waiting task go on.
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "check");
        locked = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!capture.contains(waiting) && !finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    });
    // The install must not start before the holder has the lock, or the task could take it first
    // and never log that it waits.
    while (!locked) {
        std::this_thread::yield();
    }
    install();
    // Set before join; otherwise a task that failed without waiting would leave the holder looping
    // until its deadline.
    finished = true;
    holder.join();

    EXPECT_TRUE(capture.contains(waiting));
    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::Success);
    EXPECT_EQ(tolvan::hashing::md5FileHasher(tolvan::file_system::Path(installationPath + "/game.dat"),
                                             tolvan::fundamentals::AbortSignal::nonAbortable_),
              tolvan::hashing::md5StringHasher(gameBytes));
}

TEST_F(InstallProductTaskTest, AProductTheSetHoldsKeepsItsEntryAndGetsTheNewInstallation)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    prepareInstallation(installationPath);
    install();
    // auto makes this a value of its own, so the second install cannot change what it is compared
    // with.
    const auto first = tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207"));
    // Cleared so that the single-result check below counts the second install alone.
    reports = {};
    // The first install ended with no operation outstanding, so the product is prepared again
    // before another task runs.
    prepareInstallation(installationPath);
    install();

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::Success);
    const auto second = tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207"));
    EXPECT_EQ(second.installationId(), first.installationId()) << "the entry is kept";
    EXPECT_EQ(second.buildIdentification.buildId, tolvan::fundamentals::Optional<unsigned long long>(5117ULL));
    EXPECT_EQ(second.generation(), 2);
    ASSERT_TRUE(second.installationDate());
}

TEST_F(InstallProductTaskTest, TheUpdateFlagAndTheCloudSavesPartDecideStateAndSynchronisation)
{
    struct Row {
        std::string tags;
        bool withCloudSaves;
        bool localDeletion;
        ProductInstallationState state;
        int flags;
    };
    // The tag carries its own quotes. disable_update changes the stored state and needs no cloud
    // saves. With cloud saves the flags are 4 when local deletion is left at its default, and 36,
    // which is 4 + 32, when the remote configuration turns it off.
    const std::vector<Row> rows{
        {R"("disable_update")", false, true, ProductInstallationState::InstalledUpdatedOutsideClient, 0},
        {"", true, true, ProductInstallationState::Installed, 4},
        {"", true, false, ProductInstallationState::Installed, 36},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tags + (row.withCloudSaves ? " cloud saves" : "") + (row.localDeletion ? "" : " kept"));
        // The rows share one fixture, so the folder, the installed products and the reports are
        // cleared for each. The loop does not itself delete a stored ProductConfiguration, so a
        // row without cloud saves placed after one with them could still find it.
        fs::remove_all(installationPath);
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        reports = {};
        const tolvan::test_support::TestBuild build(cdn, repository);
        serve(build, row.tags);
        prepareInstallation(installationPath);
        if (row.withCloudSaves) {
            // Stored before the task runs, because the task synchronises only for a product that
            // has cloud storage configured.
            session() << tolvan::product_management::ProductConfiguration(
                ProductId("1207"),
                Poco::JSON::Parser()
                    .parse(R"({"cloudStorage": {"enabled": true, "locations": [{"name": "saves", )"
                           R"("location": "<?INSTALL?>/saves"}]}})")
                    .extract<Poco::JSON::Object::Ptr>(),
                {}, {});
            m_database->release();
            m_database->reacquire();
        }
        // Stays empty for a row with local deletion, so no remote configuration is given and the
        // default applies.
        tolvan::fundamentals::Optional<tolvan::json::Object> remote;
        if (!row.localDeletion) {
            remote = tolvan::json::Object::parse(R"({"cloudSyncControl": {"enableLocalFileDeletion": 0}})");
        }
        tolvan::preferences::ConfigurationProvider::initialize(remote, tolvan::preferences::EndpointOverrides::Enabled);
        // The synchroniser keeps its requests from row to row, so the sizes are compared with this
        // count: in the third row it is 1 and the expected size is 2.
        const std::size_t before = synchronizer.syncRequests().size();
        install();
        // Put back before the first assertion: a failing ASSERT_EQ leaves the test, and the
        // process-wide configuration would then carry over to later tests.
        tolvan::preferences::ConfigurationProvider::initialize(tolvan::fundamentals::nullOpt,
                                                               tolvan::preferences::EndpointOverrides::Enabled);

        ASSERT_EQ(reports.results.size(), 1U);
        EXPECT_EQ(reports.results[0].result, ProductOperationResult::Success);
        EXPECT_EQ(storedState().installationState(), row.state);
        const auto requests = synchronizer.syncRequests();
        if (!row.withCloudSaves) {
            EXPECT_EQ(requests.size(), before);
            continue;
        }
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        // The whole combination is compared as one number, so a bit too many fails as surely as a
        // bit too few.
        EXPECT_EQ(static_cast<unsigned>(request.attributes), 0x47U);
        EXPECT_EQ(request.context, tolvan::service_message_interchange::CloudSyncContext::Install);
        EXPECT_EQ(request.productId, ProductId("1207"));
        EXPECT_EQ(static_cast<int>(request.policy), 0);
        EXPECT_EQ(static_cast<int>(request.modifiers), row.flags);
        EXPECT_EQ(request.timeout.count(), 0);
        EXPECT_EQ(request.installationPath, installationPath);
        EXPECT_EQ(request.userId, 7U);
        EXPECT_EQ(request.cloudSynchronisation, 250);
        ASSERT_FALSE(reports.progress.empty());
        // This phase counts its progress up to 100, while the download reports its end as 1.
        EXPECT_EQ(reports.progress.back(), (ProgressUpdate{ProductOperationPhase::SyncingCloudStorage, 100, 0, 0}));
    }
}

TEST_F(InstallProductTaskTest, AFailedCloudSynchronisationAfterTheRecordIsLoggedAndTheResultStaysSuccess)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    prepareInstallation(installationPath);
    // Without this configuration the task would not call the synchroniser, and the failure under
    // test would not happen.
    session() << tolvan::product_management::ProductConfiguration(
        ProductId("1207"),
        Poco::JSON::Parser()
            .parse(R"({"cloudStorage": {"enabled": true, "locations": [{"name": "saves", "location": "/s"}]}})")
            .extract<Poco::JSON::Object::Ptr>(),
        {}, {});
    m_database->release();
    m_database->reacquire();
    // Declared before the task and therefore destroyed after it, as the task is given a reference
    // to it.
    FailingCloudSavesSynchronizer failing;
    tolvan::service_library::LogCapture capture;
    auto task = makeTaskWith(failing);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::Success);
    EXPECT_TRUE(capture.contains("Cloud saves synchronisation of product 1207 failed after it was recorded: the "
                                 "communication service went away"));
    EXPECT_EQ(storedState().installationState(), ProductInstallationState::Installed);
}

TEST_F(InstallProductTaskTest, AFolderThatCannotBeCreatedFailsWithItsDevice)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    // A plain file stands where the path needs a directory, so creating the folder fails whatever
    // rights the user has.
    tolvan::test_support::writeFileContents(m_folder / "Games" / "plain", "a file");
    const std::string below = (m_folder / "Games" / "plain" / "Tolvan Game").string();
    prepareInstallation(below);
    tolvan::service_library::LogCapture capture;
    install();

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::FailDiskAccessProblem);
    // at() throws for a missing key, so its presence is settled first.
    ASSERT_EQ(reports.results[0].params.count("path"), 1U);
    // The expected value is the device's name, or the path itself when the device cannot be
    // determined; in that case the empty catch leaves the path in place.
    std::string device = below;
    try {
        device = tolvan::file_system::determineDeviceName(below);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(reports.results[0].params.at("path").convert<std::string>(), device);
    EXPECT_TRUE(capture.contains("Could not create directories for " + below));
    // With the system's reason, which is what the user can act on.
    EXPECT_TRUE(capture.contains("Could not create directory: Not a directory."))
        << ::testing::PrintToString(capture.lines());
    EXPECT_TRUE(capture.contains("Failed creating directory " + below + " - attempting to use service."));
    EXPECT_EQ(storedState().operationState(), ProductOperationState::Installing) << "kept for a later attempt";
    // The lock has to be given back on the failing path too, or a later attempt would find the
    // product taken.
    EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(ProductId("1207")));
}

// A folder name longer than the file system takes fails with the system's reason in the line.
TEST_F(InstallProductTaskTest, AFolderNameTooLongFailsWithTheSystemsReason)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    // 300 characters are more than the 255 that common file systems allow for one name, so
    // creating this folder fails although nothing stands in its way.
    const std::string below = (m_folder / "Games" / std::string(300, 'n') / "Tolvan Game").string();
    prepareInstallation(below);
    tolvan::service_library::LogCapture capture;
    install();

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::FailDiskAccessProblem);
    EXPECT_TRUE(capture.contains("Could not create directory: File name too long."))
        << ::testing::PrintToString(capture.lines());
}

TEST_F(InstallProductTaskTest, AnAbortBeforeThePushEndsWithOneResultAndNoChange)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    prepareInstallation(installationPath);
    tolvan::service_library::LogCapture capture;
    auto task = makeTask();
    // Called before the run, so the task finds the abort already set when it starts.
    task->abort(tolvan::fundamentals::AbortReason::UserRequestedSuspend);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::AbortOnUserRequest);
    EXPECT_TRUE(capture.contains("Abort occurred while installing game 1207."));
    EXPECT_FALSE(fs::exists(installationPath));
    // The operation is still InstallPending. The folder failure and the stop leave Installing
    // instead, because there the install had already begun.
    EXPECT_EQ(storedState(),
              tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::None,
                                                         ProductOperationState::InstallPending));
    // No request was made, so the abort was noticed ahead of the look-up and not through a failure
    // in it.
    EXPECT_EQ(cdn.contentService().hits("/products/1207/os/osx/builds"), 0U);
}

// The client's stop aborts every request a moment before it aborts the tasks: the build's look-up
// that this ends (its builds list was asked for and never answered) ends the install as stopped,
// not failed, and the product stays as the next start finds it to resume.
TEST_F(InstallProductTaskTest, AFailureOnceTheStopAbortedTheRequestsIsTheStop)
{
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    prepareInstallation(installationPath);
    tolvan::service_library::LogCapture capture;
    // install() returns when the task has ended, so the stop has to come from another thread that
    // is started beforehand.
    std::thread stopper = stopAtTheBuildsList();
    install();
    stopper.join();
    // The held answer is released after the install has ended, so a late reply cannot let the
    // install go on and hide the stop.
    cdn.releaseStalls();

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::ClientShutdown)
        << ::testing::PrintToString(capture.lines());
    EXPECT_TRUE(capture.contains("The install of product 1207 was cut short by the stop"));
    EXPECT_FALSE(capture.contains("Error occurred while installing game 1207"));
    EXPECT_EQ(storedState(), tolvan::product_modification::ProductState(
                                 ProductId("1207"), ProductInstallationState::None, ProductOperationState::Installing));
}

TEST_F(InstallProductTaskTest, ABuildWithoutMiniManifestLeavesTheProductBroken)
{
    // Comes before TestBuild is made, since the build is written from the repository as it stands
    // then. The file removed is the one the install reads as the mini-manifest.
    repository.depots[0].files.pop_back();
    const tolvan::test_support::TestBuild build(cdn, repository);
    serve(build);
    prepareInstallation(installationPath);
    tolvan::service_library::LogCapture capture;
    install();

    ASSERT_EQ(reports.results.size(), 1U);
    EXPECT_EQ(reports.results[0].result, ProductOperationResult::FailInvalidMiniManifest);
    // Broken describes the installation and Installing the operation that did not complete, so the
    // stored state keeps both facts.
    EXPECT_EQ(storedState(),
              tolvan::product_modification::ProductState(ProductId("1207"), ProductInstallationState::Broken,
                                                         ProductOperationState::Installing));
    EXPECT_TRUE(capture.contains("InstallProductTask cannot read mini-manifest for product 1207. Product is corrupt"));
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
}

// Nothing to download (no builds list is served): the folder the install made is empty and goes;
// a folder that was there before stays.
TEST_F(InstallProductTaskTest, AFailedInstallRemovesTheEmptyFolderItMadeAndKeepsAnEarlierOne)
{
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        reports = {};
        fs::remove_all(installationPath);
        // The earlier folder is empty too, so being empty is not reason enough to remove it: the
        // task has to know whether it made the folder itself.
        if (earlier) {
            fs::create_directories(installationPath);
        }
        prepareInstallation(installationPath);
        install();
        ASSERT_EQ(reports.results.size(), 1U);
        // Which failure it is does not matter here, so any result but Success will do.
        EXPECT_NE(reports.results[0].result, ProductOperationResult::Success);
        // One check serves both passes: the folder is gone when earlier is false and still there
        // when it is true.
        EXPECT_EQ(fs::exists(installationPath), earlier);
    }
}

}  // namespace
}  // namespace TolvanClient::tasks_test
