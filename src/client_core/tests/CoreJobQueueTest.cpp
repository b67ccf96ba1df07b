/*
 * Drives a slot that holds the job queue, which can be made on one thread while page loads are
 * reported on another. The tests create the queue, report a first page load and check which of the
 * two steps gets it started, that it starts at most once, and that a load during shutdown uses up
 * the chance. Others replace a queue or ask for the periodic check with and without one. The
 * fixture's subsystems and collaborators are declared before the slot, so they outlive the queues
 * that were given references to them.
 */
#include "client_core/internals/CoreJobQueue.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/tests/JobsTestSupport.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/PauseSignal.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "test_support/UnusedRequestSender.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace TolvanClient {
namespace {

constexpr const char* clearedStoredJobsLine = "Cleaning scheduled jobs list";

// The job queue slot over a real sub-system controller and job list store; the slot goes first.
class CoreJobQueueTest : public testing::Test {
protected:
    struct SubSystems {
        // Shutdown is requested while the controller is still whole, before the members are
        // destroyed.
        ~SubSystems() { controller.requestShutdown(); }
        tolvan::fundamentals::PauseSignal pauseSignal;
        tolvan::scheduling::SubSystemController controller{pauseSignal};
    };

    JobQueue& create() { return slot.create(subSystems.controller, factory, sender, synchronizer); }

    void storeTwoJobs()
    {
        store.setStored({
            std::make_shared<jobs_test::ScriptedJobData>(1, jobs_test::installOf("1")),
            std::make_shared<jobs_test::ScriptedJobData>(2, jobs_test::installOf("2")),
        });
    }

    jobs_test::RecordingJobListStore store;
    SubSystems subSystems;
    tolvan::test_support::UnusedRequestSender sender;
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    jobs_test::ScriptedJobFactory factory;
    CoreJobQueue slot;
};

TEST_F(CoreJobQueueTest, AQueueMadeOnAnotherThreadIsSeenOnlyWhenComplete)
{
    EXPECT_FALSE(slot.exists());
    JobQueue* made = nullptr;
    std::thread maker([this, &made] { made = &create(); });
    // Until the publication the reader sees no queue; once it sees one, the queue answers.
    while (!slot.exists()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(slot.get()->isBusy());
    // The plain pointer is written by the other thread, so it is read only after the join; the
    // check before the join goes through the slot alone.
    maker.join();
    EXPECT_EQ(slot.get(), made);
}

TEST_F(CoreJobQueueTest, TheFirstPageLoadStartsTheQueueOnce)
{
    storeTwoJobs();
    create();
    const tolvan::service_library::LogCapture capture;
    EXPECT_TRUE(slot.startOnFirstPageLoad(false, true));
    EXPECT_FALSE(slot.startOnFirstPageLoad(false, true));
    EXPECT_TRUE(slot.pageLoadSeen());
    EXPECT_EQ(capture.count(clearedStoredJobsLine), 1u);
    // The two stored jobs make this meaningful: the list saved last is empty, and the cleanup was
    // logged once although the load was reported twice.
    EXPECT_TRUE(store.lastSaved().empty());
}

TEST_F(CoreJobQueueTest, APageLoadDuringShutDownNeverStartsTheQueue)
{
    storeTwoJobs();
    create();
    const tolvan::service_library::LogCapture capture;
    EXPECT_FALSE(slot.startOnFirstPageLoad(true, true));
    EXPECT_TRUE(slot.pageLoadSeen());
    // Even without the shutdown flag a later report starts nothing, because the first one was
    // already counted as seen.
    EXPECT_FALSE(slot.startOnFirstPageLoad(false, true));
    EXPECT_EQ(capture.count(clearedStoredJobsLine), 0u);
}

TEST_F(CoreJobQueueTest, APageLoadBeforeTheQueueExistsIsSeenByItsMakingWhichHasItStarted)
{
    const tolvan::service_library::LogCapture capture;
    EXPECT_FALSE(slot.pageLoadSeen());
    EXPECT_FALSE(slot.startOnFirstPageLoad(false, false));
    EXPECT_EQ(capture.count("handleContentPageLoaded: the job queue does not exist yet; it starts once it is made."),
              1u);
    create();
    EXPECT_TRUE(slot.pageLoadSeen());
    EXPECT_TRUE(slot.startOnFirstPageLoad(false, false));
    EXPECT_FALSE(slot.startOnFirstPageLoad(false, false));
}

// The report on the main thread and the making on another, in either order: either the report
// finds the queue, or the making finds the report; never neither.
TEST_F(CoreJobQueueTest, AReportAndTheMakingOnTwoThreadsNeverMissEachOther)
{
    for (int round = 0; round < 200; ++round) {
        // Each round needs a fresh slot, since a slot reacts to its first page load only once.
        CoreJobQueue racing;
        bool makerSawReport = false;
        std::thread maker([&] {
            racing.create(subSystems.controller, factory, sender, synchronizer);
            makerSawReport = racing.pageLoadSeen();
        });
        // Each thread leaves its own mark before looking for the other's: the maker publishes the
        // queue and then asks for the report, while the report is noted even when no queue is
        // found. Whichever comes second must see the first, and both may succeed.
        const bool reportStarted = racing.startOnFirstPageLoad(false, false);
        maker.join();
        ASSERT_TRUE(reportStarted || makerSawReport) << "round " << round;
        racing.stop();
    }
}

TEST_F(CoreJobQueueTest, AReplacedQueueIsStoppedAndStaysReadable)
{
    JobQueue& first = create();
    JobQueue& second = create();
    // The addresses must differ because the replaced queue is kept alive, so its memory cannot be
    // reused for the second.
    EXPECT_NE(&first, &second);
    EXPECT_EQ(slot.get(), &second);
    EXPECT_FALSE(first.isBusy());
}

TEST_F(CoreJobQueueTest, ThePeriodicCheckWaitsForTheQueueAndRunsOnAnIdleOne)
{
    using O = core_rules::PeriodicCheckOutcome;
    tolvan::service_library::LogCapture capture;
    EXPECT_EQ(slot.periodicCheckOutcome(subSystems.controller), O::SkippedNoJobQueue);
    EXPECT_EQ(
        capture.count("The scheduling for the periodic product check was skipped as the job queue doesn't exist yet."),
        1u);
    create();
    EXPECT_TRUE(slot.startOnFirstPageLoad(false, false));
    // Clearing drops the skip line logged above, so the zero expected below covers the second
    // check alone.
    capture.clear();
    EXPECT_EQ(slot.periodicCheckOutcome(subSystems.controller), O::CheckAllProducts);
    EXPECT_EQ(capture.count("The scheduling for the periodic product check was skipped"), 0u);
}

}  // namespace
}  // namespace TolvanClient
