/*
 * Exercises an update job in two ways. Some tests call its handlers directly after jobCreated and
 * check what it reports at once; others put it in the fixture's queue, or let its task download,
 * and wait for its states. Effects are read from the recorders these tests share: the listener's
 * counts, the core's page calls and update results, the captured log and the installed products.
 * Tests that need a game on disk call installProduct first, then block the installer and start the
 * queue, in that order.
 */
#include "client_core/jobs/UpdateProductJob.h"

#include "client_core/jobs/InstallProductJob.h"
#include "client_core/jobs/JobStoppingReason.h"
#include "client_core/tasks/InstallProductTask.h"
#include "client_core/tests/ProductJobsFixture.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_modification/ProductOperationState.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace TolvanClient::product_jobs_test {
namespace {

using tolvan::content_system::ProgressUpdate;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductBuildIdentification;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_management::ProductOperationResultWithParam;
using tolvan::scheduling::JobAddingCode;
using tolvan::scheduling::JobState;
using tolvan::scheduling::ProductOperationPhase;

class UpdateProductJobTest : public ProductJobsTest {
protected:
    // Names build 5117, the same build installProduct installs, so a queued update made from it
    // targets what is already there. A test that needs another build spells out its own
    // identification.
    ProductBuildIdentification identification(const std::string& product = "1207") const
    {
        return ProductBuildIdentification(ProductId(product), 5117ULL, {}, english, tolvan::fundamentals::nullOpt,
                                          tolvan::fundamentals::nullOpt);
    }

    // The phase lets a test begin with a job already part of the way through, such as MovingFiles.
    // The default id of 1 suits a job that stands alone; jobs that share the queue take theirs
    // from generateNextJobId so that they stay distinct.
    std::shared_ptr<UpdateProductJob> makeJob(ProductOperationPhase phase = ProductOperationPhase::None,
                                              std::uint32_t jobId = 1, const std::string& product = "1207")
    {
        return std::make_shared<UpdateProductJob>(jobId, identification(product), JobRecentProgressTracker(), false,
                                                  phase);
    }

    // Build 5117 of 1207, installed by the install task.
    void installProduct()
    {
        // Held in a member, so the build object lives as long as the fixture instead of ending
        // with this method.
        m_build = std::make_unique<tolvan::test_support::TestBuild>(cdn, repository);
        serve(*m_build);
        prepareInstallation(installationPath);
        Poco::AutoPtr<tolvan::task::InstallProductTask> task(new tolvan::task::InstallProductTask(
            ProductId("1207"), false, sender, controller.paused(), synchronizer, 7, 250));
        bool succeeded = false;
        // The direct connection runs the lambda in the emitting thread before the signal returns.
        // It needs no event loop, and the flag is already set when it is checked after run.
        QObject::connect(
            task.get(), &tolvan::task::InstallProductTask::installFinishedEvent, task.get(),
            [&succeeded](const ProductOperationResultWithParam& result) {
                succeeded = result.result == ProductOperationResult::Success;
            },
            Qt::DirectConnection);
        run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
        // ASSERT_TRUE returns from the function it stands in, which is why this helper has to
        // return void.
        ASSERT_TRUE(succeeded);
    }

    std::unique_ptr<tolvan::test_support::TestBuild> m_build;
};

TEST_F(UpdateProductJobTest, AProductThatIsNotInstalledFailsTheAwakening)
{
    tolvan::service_library::LogCapture capture;
    auto job = makeJob();
    job->jobCreated(&environment);
    // Comparing the whole list shows that creation made this one call and no other before the job
    // is awakened.
    EXPECT_EQ(core.calls(), (std::vector<std::string>{"gameView:1207"}));
    // Nothing was installed in this test. The state is read straight after the call, without
    // waiting, so awake itself has to end the job.
    job->awake();
    EXPECT_EQ(job->jobState(), JobState::Failed);
    EXPECT_TRUE(capture.contains("Update product job for product '1207' failed: product is not installed."));
}

// Both jobs receive the same three numbers, 10, 20 and 30, but keep different ones. The update
// ends with 20 to download and 30 each for patching and verification; the install keeps the 20 and
// leaves the other two at 0.
TEST_F(UpdateProductJobTest, DownloadSizesAreTakenByEachJobAsItNeedsThem)
{
    auto update = makeJob();
    update->jobCreated(&environment);
    // The install job's preparation fails without builds; its handlers work all the same.
    auto install = std::make_shared<InstallProductJob>(
        2, ProductId("1207"), "Foo", std::set<ProductId>{}, english, false, true, tolvan::fundamentals::nullOpt,
        Poco::Path((m_folder / "Games").string()),
        tolvan::website_data_legacy::ProductDetails(ProductId("1207"), english, std::chrono::system_clock::now()),
        JobRecentProgressTracker(), ProductOperationPhase::None);
    install->jobCreated(&environment);

    // The two jobs have different types, so each row wraps its calls in functions and one loop can
    // check both. The lambdas capture by reference, so the jobs must outlive the rows.
    struct Row {
        const char* name;
        std::function<void()> report;
        std::function<JobRecentProgressTracker()> tracker;
        std::uint64_t download;
        std::uint64_t patching;
        std::uint64_t verification;
    };
    const std::vector<Row> rows = {
        {"update", [&] { update->handleDownloadSizesCalculation(10, 20, 30); },
         [&] { return update->jobRecentProgressTracker(); }, 20, 30, 30},
        {"install", [&] { install->handleDownloadSizesCalculation(10, 20, 30); },
         [&] { return install->jobRecentProgressTracker(); }, 20, 0, 0},
    };
    for (const Row& row : rows) {
        // Both jobs report to the same listener, so each row is measured from the count before it:
        // one report has to add exactly one progress event.
        const int before = listener.count("progress");
        row.report();
        const JobRecentProgressTracker tracker = row.tracker();
        EXPECT_EQ(tracker.downloadSize(), row.download) << row.name;
        EXPECT_EQ(tracker.patchingSize(), row.patching) << row.name;
        EXPECT_EQ(tracker.verificationSize(), row.verification) << row.name;
        EXPECT_EQ(listener.count("progress"), before + 1) << row.name;
    }
}

TEST_F(UpdateProductJobTest, ANewPhaseIsStoredAnnouncedAndMonitoredTheSamePhaseIsProgressOnly)
{
    auto job = makeJob();
    job->jobCreated(&environment);
    const auto& monitor = tolvan::user_library::ProductOperationPhaseMonitor::Instance();

    // The job starts in phase None, so this first report changes the phase. That costs one
    // serialization, one progress event, one entry in the monitor and one page call.
    job->handleProgressUpdate(ProgressUpdate{ProductOperationPhase::DownloadingFiles, 0.25F, 0, 0});
    core.dispatch();
    EXPECT_EQ(listener.count("serialize"), 1);
    EXPECT_EQ(listener.count("progress"), 1);
    EXPECT_EQ(monitor.phase(ProductId("1207")),
              tolvan::fundamentals::Optional<ProductOperationPhase>(ProductOperationPhase::DownloadingFiles));
    EXPECT_EQ(core.pages.calls, (std::vector<std::string>{"phase:1207:DownloadingFiles"}));
    EXPECT_EQ(job->phase(), ProductOperationPhase::DownloadingFiles);

    // The same phase again with 0.5 instead of 0.25: progress rises from 1 to 2 while serialize
    // stays at 1, so a long download does not store the job at every step.
    job->handleProgressUpdate(ProgressUpdate{ProductOperationPhase::DownloadingFiles, 0.5F, 0, 0});
    core.dispatch();
    EXPECT_EQ(listener.count("serialize"), 1);
    EXPECT_EQ(listener.count("progress"), 2);
    EXPECT_EQ(core.pages.calls.size(), 1U) << "no second phase announcement";
    EXPECT_FLOAT_EQ(job->jobRecentProgressTracker().recentProgress().phaseProgress, 0.5F);
}

TEST_F(UpdateProductJobTest, DeletingAnUpdateWhoseTaskWaitsRollsBackOnceWithTheGameKept)
{
    installProduct();
    // Blocking the installer before the queue starts lets the job reach Running while its task
    // still waits. The empty update results at the end confirm that the task never ran.
    blockInstaller();
    startQueue();
    tolvan::service_library::LogCapture capture;
    const auto added = queue->addUpdateProductJob(identification(), JobRecentProgressTracker(), false);
    ASSERT_EQ(added.code, JobAddingCode::Success);
    // Removal has to meet a job that is already running; one still scheduled would be a different
    // case.
    ASSERT_TRUE(waitForState(*added.jobId, JobState::Running));

    queue->removeJobAsync(*added.jobId);
    ASSERT_TRUE(waitForState(*added.jobId, JobState::Removed));
    // Waited for separately, so the test does not rely on the page call arriving together with the
    // Removed state.
    ASSERT_TRUE(core.waitFor([this] { return core.pages.count("preserved:1207") == 1; }));
    // Counted instead of merely looked for, because a second rollback would write the line again.
    EXPECT_EQ(capture.count("All installation tasks matching gameID 1207 have been aborted"), 1U);
    bool leftAgain = false;
    EXPECT_EQ(transitionsInto(*added.jobId, JobState::Removed, leftAgain), 1) << "the job ends once";
    EXPECT_FALSE(leftAgain);
    EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
    EXPECT_TRUE(core.updateResults().empty()) << "the dropped task never ran";
}

TEST_F(UpdateProductJobTest, DeletingARunningUpdateRollsBackOnceWithTheGameKept)
{
    installProduct();
    // Build 5118 changes the game's data.
    tolvan::test_support::TestRepository newer = repository;
    newer.buildId = "5118";
    newer.depots[0].files[0].bytes = std::string(2048, 'n');
    const tolvan::test_support::TestBuild build(cdn, newer);
    serve(build, "", 5118);
    auto job = std::make_shared<UpdateProductJob>(1,
                                                  ProductBuildIdentification(ProductId("1207"), 5118ULL, {}, english,
                                                                             tolvan::fundamentals::nullOpt,
                                                                             tolvan::fundamentals::nullOpt),
                                                  JobRecentProgressTracker(), false, ProductOperationPhase::None);
    tolvan::service_library::LogCapture capture;
    // Here the task is already downloading when the job is deleted, unlike the test above, where
    // it had not begun.
    ASSERT_TRUE(deleteWhileItsTaskDownloads(job));
    ASSERT_TRUE(core.waitFor([this] { return core.pages.count("preserved:1207") == 1; }));
    EXPECT_EQ(capture.count("All installation tasks matching gameID 1207 have been aborted"), 1U);
    bool leftAgain = false;
    EXPECT_EQ(transitionsInto(job->jobId(), JobState::Removed, leftAgain), 1) << "the job ends once";
    EXPECT_FALSE(leftAgain);
    EXPECT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
    EXPECT_EQ(core.pages.count("removed:1207"), 0) << "the game is kept";
    // Read only after the rollback has announced the preserved game. The stream buffer iterators
    // take each byte as it is, without skipping white space.
    std::ifstream kept(std::filesystem::path(installationPath) / "game.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), gameBytes) << "the old build's data stays";
}

TEST_F(UpdateProductJobTest, AFailedRollbackStillEndsTheDeletedJobOnce)
{
    installProduct();
    blockInstaller();
    startQueue();
    const auto added = queue->addUpdateProductJob(identification(), JobRecentProgressTracker(), false);
    ASSERT_TRUE(waitForState(*added.jobId, JobState::Running));
    // The rollback cannot take the product.
    const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("1207"), "test");
    queue->removeJobAsync(*added.jobId);
    ASSERT_TRUE(waitForState(*added.jobId, JobState::Removed));
    // The tests above see this call after a rollback that worked; its absence shows that this one
    // did not.
    EXPECT_EQ(core.pages.count("preserved:1207"), 0);
    bool leftAgain = false;
    EXPECT_EQ(transitionsInto(*added.jobId, JobState::Removed, leftAgain), 1);
    EXPECT_FALSE(leftAgain);
}

// The work's result decides how the job ends, whatever befalls the steps of its end: an update
// that failed or succeeded while the stop runs, whose write of the put-off update's mark then
// fails, ends as its result says (not kept for the next start as if the stop had cut it short),
// and the core hears the result.
TEST_F(UpdateProductJobTest, AResultDuringTheStopEndsTheJobAsItSaysThoughItsLastWriteFails)
{
    const std::vector<ResultAndReason> rows = resultsAndTheirReasons();
    // With this table gone, the write that clears the mark fails in each row, which the log check
    // at the end of the loop confirms.
    beginTheStopWithoutTable("DelayedAutoUpdates");
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // A fresh job for each row, so no reason carries over from the row before. Ids start at 1:
        // row 0 makes job 1.
        const auto job = makeJob(ProductOperationPhase::MovingFiles, static_cast<std::uint32_t>(index + 1));
        job->jobCreated(&environment);
        // Made anew in each row, so the message found below comes from this row's job.
        const tolvan::service_library::LogCapture capture;
        // An exception becomes a failure that names its row, and the remaining rows still run.
        try {
            job->handleUpdateProductResult(tolvan::product_modification::ProductOperationState::Updating,
                                           ProductOperationResultWithParam(rows[index].result), 0);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "row " << index << ": " << error.what();
        }
        EXPECT_EQ(job->stoppingReason(), rows[index].reason) << "row " << index;
        // The core's results pile up over the rows: after row 2 there have to be 3.
        EXPECT_EQ(core.updateResults().size(), index + 1) << "row " << index;
        EXPECT_TRUE(capture.contains("could not clear the mark of a put-off automatic update")) << "row " << index;
    }
}

TEST_F(UpdateProductJobTest, AStopForAReorderReschedulesTheJobWithItsPhase)
{
    installProduct();
    blockInstaller();
    startQueue();
    auto first = makeJob(ProductOperationPhase::DownloadingFiles, queue->generateNextJobId());
    ASSERT_EQ(queue->addJobAsync(first).code, JobAddingCode::Success);
    ASSERT_TRUE(waitForState(first->jobId(), JobState::Running));
    // A job of a product that is not installed fails at once and hands the head back.
    auto second = makeJob(ProductOperationPhase::None, queue->generateNextJobId(), "1300");
    ASSERT_EQ(queue->addJobAsync(second).code, JobAddingCode::Success);
    // The second job stays scheduled because the first, held by the blocked installer, keeps the
    // head of the queue.
    ASSERT_TRUE(waitForState(second->jobId(), JobState::Scheduled));

    // Putting the second job in front is what stops the first.
    queue->reorderJobsAsync({second->jobId(), first->jobId()});
    // Asks whether the state was ever listed, not whether it is now. The second job fails at once
    // and the first is awakened again, so its Scheduled state may be over before a look at the
    // current state could catch it.
    ASSERT_TRUE(core.waitFor([&] { return everListed(first->jobId(), JobState::Scheduled); }));
    ASSERT_TRUE(waitForState(second->jobId(), JobState::Failed));
    EXPECT_EQ(first->phase(), ProductOperationPhase::DownloadingFiles) << "the phase survives the stop";
    ASSERT_TRUE(waitForState(first->jobId(), JobState::Running)) << "awakened again as the head";
    // Only now can the first job's task go on and deliver its single result.
    blocker->release();
    ASSERT_TRUE(core.waitFor([this] { return core.updateResults().size() == 1; }));
    // Either end will do, since the test is about the rescheduling and not the update's outcome.
    // While no state is listed for the job, the condition is false and the wait goes on.
    ASSERT_TRUE(core.waitFor([&] {
        const auto state = listedState(first->jobId());
        return state && (*state == JobState::Completed || *state == JobState::Failed);
    }));
}

}  // namespace
}  // namespace TolvanClient::product_jobs_test
