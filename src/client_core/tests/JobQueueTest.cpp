/*
 * Drives a real JobQueue with scripted jobs and checks the order, states, saves, log messages and
 * threads that result. Tests call the queue from their own thread, while its dispatcher, a thread
 * named JobQueueImpl, runs the jobs' hooks and publishes job lists to the recording core. Because
 * that work is asynchronous, tests wait for a published list with the wanted states or ids before
 * they check its effects. An awoken job normally runs until a test calls its finish, so the test
 * decides how long each state lasts. Stored jobs must be set before makeQueue, because the queue
 * loads them during construction.
 */
#include "client_core/jobs/JobQueue.h"
#include "client_core/CoreNotification.h"
#include "client_core/JobQueueListener.h"
#include "client_core/jobs/JobQueueImpl.h"
#include "client_core/tests/JobsTestSupport.h"

#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/PauseSignal.h"
#include "product_management/ProductOperationResult.h"
#include "product_modification/ProductOperationState.h"
#include "scheduling/SubSystemController.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "test_support/UnusedRequestSender.h"

#include <Poco/Delegate.h>
#include <Poco/Timer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient {
namespace {

using jobs_test::idsIn;
using jobs_test::installOf;
using jobs_test::PresentationList;
using jobs_test::ScriptedJob;
using jobs_test::ScriptedJobData;
using jobs_test::stateIn;
using tolvan::scheduling::JobAddingCode;
using tolvan::scheduling::JobState;

// The sub-systems the queue's jobs push their tasks to, shut down before they are destroyed.
struct JobQueueTestSubSystems {
    ~JobQueueTestSubSystems() { controller.requestShutdown(); }

    // Declared before the controller, which is constructed from it, and therefore destroyed after
    // it.
    tolvan::fundamentals::PauseSignal pauseSignal;
    tolvan::scheduling::SubSystemController controller{pauseSignal};
};

// A job queue over a real sub-system controller, with a recording client core subscribed to its job
// event and a clock the test moves.
class JobQueueTest : public testing::Test {
protected:
    // Stops the queue and takes the core off its event before destroying it, so the dispatcher has
    // ended by the time the other members go. Tests that reset the queue themselves leave a null
    // pointer and skip all of this.
    ~JobQueueTest() override
    {
        if (queue) {
            queue->stop();
            queue->jobEvent -= Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
            queue.reset();
        }
    }

    // The core is subscribed before anyone can call start, so the first published list is not
    // missed. Starting is left to the test, since some tests check what the queue does before it.
    JobQueue& makeQueue()
    {
        queue = std::make_unique<JobQueue>(subSystems.controller, factory, sender, synchronizer, clock);
        queue->jobEvent += Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
        return *queue;
    }

    // Every job made here is an install, so two of them with the same product are duplicates to
    // the queue whatever their ids.
    std::shared_ptr<ScriptedJob> job(std::uint32_t jobId, const std::string& product)
    {
        return std::make_shared<ScriptedJob>(jobId, installOf(product));
    }

    // Adds jobs 1 to `count` (of products "1" to "count") to the started queue and waits until the
    // first runs and the others wait behind it.
    std::vector<std::shared_ptr<ScriptedJob>> addAndAwaitJobs(std::uint32_t count)
    {
        std::vector<std::shared_ptr<ScriptedJob>> added;
        std::vector<std::pair<std::uint32_t, JobState>> states;
        for (std::uint32_t id = 1; id <= count; ++id) {
            added.push_back(job(id, std::to_string(id)));
            queue->addJobAsync(added.back());
            // For a count of 3 this expects 1 Running, 2 Scheduled and 3 Scheduled, which holds
            // only if no other job was queued before the call.
            states.emplace_back(id, id == 1 ? JobState::Running : JobState::Scheduled);
        }
        // A fatal ASSERT cannot be used here because it needs a function that returns void.
        EXPECT_TRUE(waitForStates(states));
        return added;
    }

    // A started queue with job 1 running and job 2 waiting behind it.
    std::pair<std::shared_ptr<ScriptedJob>, std::shared_ptr<ScriptedJob>> startWithTwoJobs()
    {
        makeQueue().start(false);
        const auto added = addAndAwaitJobs(2);
        return {added[0], added[1]};
    }

    // Waits for a published list in which every given job has its given state.
    bool waitForStates(const std::vector<std::pair<std::uint32_t, JobState>>& wanted)
    {
        // Jobs that are listed but not asked for are ignored, so {{3, Failed}} matches whatever
        // else the list holds. A job that is asked for but not listed fails the match.
        return core.waitForList([wanted](const PresentationList& list) {
            for (const auto& entry : wanted) {
                const auto state = stateIn(list, entry.first);
                if (!state || *state != entry.second) {
                    return false;
                }
            }
            return true;
        });
    }

    // Waits for a published list whose job ids are exactly these, in this order.
    bool waitForIds(const std::vector<std::uint32_t>& ids)
    {
        // Unlike waitForStates, this rejects a list with additional jobs, and an empty vector
        // waits for an empty list.
        return core.waitForList([ids](const PresentationList& list) { return idsIn(list) == ids; });
    }

    // Declared first so that it is set up before any queue loads from it and is still there when
    // the queue goes. It redirects the storage path for as long as it lives.
    jobs_test::RecordingJobListStore store;
    JobQueueTestSubSystems subSystems;
    tolvan::test_support::UnusedRequestSender sender;
    tolvan::cloud_storage::CloudSavesSynchronizer synchronizer;
    jobs_test::ScriptedJobFactory factory;
    // Starts at 1000 hours and moves only when a test advances it, so the age of a finished job
    // does not depend on real time.
    tolvan::test_support::ManualSystemClock clock{std::chrono::system_clock::time_point(std::chrono::hours(1000))};
    jobs_test::RecordingCore core;
    // Declared last and so destroyed before the members it was constructed with.
    std::unique_ptr<JobQueue> queue;
};

TEST_F(JobQueueTest, TheHeadRunsAloneOnTheDispatcherAndTheNextWaitsForItsEnd)
{
    JobQueue& jobs = makeQueue();
    // False is the signed-in case; true would empty the stored list.
    jobs.start(false);
    const auto first = job(1, "1207");
    const auto second = job(2, "1208");
    EXPECT_EQ(jobs.addJobAsync(first).jobId.valueOr(0), 1U);
    EXPECT_EQ(jobs.addJobAsync(second).jobId.valueOr(0), 2U);

    ASSERT_TRUE(waitForStates({{1, JobState::Running}, {2, JobState::Scheduled}}));
    // Both hooks have to run on the dispatcher, although the job was added from the test's thread.
    EXPECT_EQ(first->threadOf("created"), "JobQueueImpl");
    EXPECT_EQ(first->threadOf("awake"), "JobQueueImpl");
    EXPECT_EQ(second->count("awake"), 0);
    EXPECT_TRUE(jobs.isBusy());

    // The test plays the first job's task.
    first->finish(JobStoppingReason::Success);
    ASSERT_TRUE(waitForStates({{1, JobState::Completed}, {2, JobState::Running}}));
    EXPECT_EQ(second->threadOf("awake"), "JobQueueImpl");
    for (const std::string& thread : core.eventThreads()) {
        EXPECT_EQ(thread, "JobQueueImpl") << "the core hears of jobs on the dispatcher thread only";
    }
    const PresentationList last = core.lists().back();
    EXPECT_EQ(idsIn(last).front(), 1U) << "finished jobs are listed first";
}

TEST_F(JobQueueTest, BusyMeansAJobThatIsNotFinished)
{
    JobQueue& jobs = makeQueue();
    EXPECT_FALSE(jobs.isBusy());
    jobs.start(false);
    const auto stopping = job(1, "1");
    jobs.addJobAsync(stopping);
    ASSERT_TRUE(waitForStates({{1, JobState::Running}}));
    // The empty hook does not finish the job, so it stays Stopping until the test calls finish.
    stopping->onStop = [] {};
    stopping->stopAsync();
    ASSERT_TRUE(waitForStates({{1, JobState::Stopping}}));
    EXPECT_TRUE(jobs.isBusy()) << "only a Stopping job";

    // The stop already announced AbortOnUserRequest. Finishing with Failure overrides that, and
    // the final check expects job 1 to be Failed.
    stopping->finish(JobStoppingReason::Failure);
    const auto completed = job(2, "2");
    const auto refused = job(3, "3");
    // Returning false from the awake hook refuses to start, and the job ends as Failed without any
    // call to finish.
    refused->onAwake = [] { return false; };
    const auto removed = job(4, "4");
    removed->onAwake = [] { return true; };
    jobs.addJobAsync(completed);
    ASSERT_TRUE(waitForStates({{2, JobState::Running}}));
    completed->finish(JobStoppingReason::Success);
    jobs.addJobAsync(refused);
    ASSERT_TRUE(waitForStates({{3, JobState::Failed}}));
    jobs.addJobAsync(removed);
    ASSERT_TRUE(waitForStates({{4, JobState::Running}}));
    // Removing a running job takes two steps: it turns Deleting at once and becomes Removed when
    // its task ends.
    jobs.removeJobAsync(4);
    ASSERT_TRUE(waitForStates({{4, JobState::Deleting}}));
    removed->finish(JobStoppingReason::AbortOnUserRequest);
    ASSERT_TRUE(waitForStates(
        {{1, JobState::Failed}, {2, JobState::Completed}, {3, JobState::Failed}, {4, JobState::Removed}}));
    EXPECT_FALSE(jobs.isBusy()) << "only Completed, Failed and Removed jobs";
}

TEST_F(JobQueueTest, AJobWhoseCreationFailsIsDroppedUnawokenAndUnpublished)
{
    JobQueue& jobs = makeQueue();
    jobs.start(false);
    // Waits for the empty list published at the start, so that startup is over before the log
    // capture begins.
    ASSERT_TRUE(waitForIds({}));
    const tolvan::service_library::LogCapture capture;
    const auto broken = std::make_shared<ScriptedJob>(1, installOf("9"));
    // Thrown on the dispatcher while the job is being created. The queue has to catch it, log its
    // text and carry on with job 2.
    broken->onCreated = [] { throw std::runtime_error("bad"); };
    const auto next = job(2, "10");
    jobs.addJobAsync(broken);
    jobs.addJobAsync(next);

    // Job 2 was added after job 1, so once it runs job 1 has been dealt with and the checks that
    // something did not happen are final.
    ASSERT_TRUE(waitForStates({{2, JobState::Running}}));
    EXPECT_TRUE(capture.contains(
        "Removing job 'ProductInstall (9) id: 1 state: Scheduled' due to error in creation process: bad"));
    EXPECT_EQ(broken->count("awake"), 0);
    for (const PresentationList& list : core.lists()) {
        EXPECT_FALSE(stateIn(list, 1)) << "the broken job is never published";
    }
    EXPECT_EQ(store.lastSaved(), std::vector<unsigned int>{2});
}

TEST_F(JobQueueTest, RemovalGoesThroughDeletingAndFinishedJobsClearWithoutSaving)
{
    const auto [running, scheduled] = startWithTwoJobs();
    JobQueue& jobs = *queue;

    const tolvan::service_library::LogCapture capture;
    jobs.removeJobAsync(2);
    jobs.removeJobAsync(99);
    ASSERT_TRUE(waitForStates({{2, JobState::Deleting}}));
    EXPECT_EQ(scheduled->count("delete"), 1);
    scheduled->finish(JobStoppingReason::AbortOnUserRequest);
    // Job 2 is now finished and so moves ahead of the running job 1. Its end was reported after
    // the removal of job 99 was asked for, so that request has been logged by now.
    ASSERT_TRUE(waitForIds({2, 1}));
    EXPECT_TRUE(capture.contains("Job 99 removal requested, but that job cannot be found"));
    EXPECT_EQ(scheduled->count("awake"), 0);

    // Removing a finished job publishes the list at once but saves nothing.
    const std::size_t savesBefore = store.saves();
    jobs.removeJobAsync(2);
    ASSERT_TRUE(waitForIds({1}));
    EXPECT_EQ(store.saves(), savesBefore);

    // One job finishes now, another an hour later; 48 hours and a second after the first, only
    // the first is cleared.
    running->finish(JobStoppingReason::Success);
    ASSERT_TRUE(waitForStates({{1, JobState::Completed}}));
    // The clock may move only after Completed has been published, or job 1 could be given the
    // later time as its end.
    clock.advance(std::chrono::hours(1));
    const auto later = job(3, "3");
    jobs.addJobAsync(later);
    ASSERT_TRUE(waitForStates({{3, JobState::Running}}));
    later->finish(JobStoppingReason::Failure);
    ASSERT_TRUE(waitForIds({1, 3}));
    // Job 1 finished at 1000 hours and job 3 at 1001. The clock now reads 1048 hours and one
    // second, so job 1 is 48 hours and a second old and job 3 only 47 hours and a second.
    clock.advance(std::chrono::hours(47) + std::chrono::seconds(1));
    // This timer is never started. It only fills the parameter of the timer callback, which the
    // test calls directly.
    Poco::Timer timer;
    jobs.removeOldFinishedJobs(timer);
    ASSERT_TRUE(waitForIds({3}));
    EXPECT_EQ(capture.count("Removing 1 old finished jobs from list"), 1U);
}

TEST_F(JobQueueTest, DuplicatesAreRefusedByTheFrontFromTheMomentTheFirstIsAskedFor)
{
    const tolvan::service_library::LogCapture capture;
    JobQueue& jobs = makeQueue();
    // Asked for, a job is seen at once, before the dispatcher has added and published it: a second
    // add of the same kind is refused by the front, and a decision made meanwhile finds it.
    const auto head = job(5, "1300");
    // Adding before start makes the window certain instead of a matter of timing: the dispatcher
    // has not taken the job in when the next checks run.
    EXPECT_EQ(jobs.addJobAsync(head).code, JobAddingCode::Success);
    const auto seen =
        jobs.findBusyJob(tolvan::scheduling::JobType::ProductInstall, tolvan::fundamentals::ProductId("1300"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->state, JobState::Scheduled);
    EXPECT_EQ(jobs.addJobAsync(job(6, "1300")).code, JobAddingCode::ErrorDuplicateJob);
    jobs.start(false);
    ASSERT_TRUE(waitForStates({{5, JobState::Running}}));
    EXPECT_EQ(
        jobs.findBusyJob(tolvan::scheduling::JobType::ProductInstall, tolvan::fundamentals::ProductId("1300"))->state,
        JobState::Running);
    for (const PresentationList& list : core.lists()) {
        EXPECT_FALSE(stateIn(list, 6));
    }

    // A duplicate of a Scheduled job is refused by the front.
    jobs.addJobAsync(job(1, "1207"));
    ASSERT_TRUE(waitForStates({{5, JobState::Running}, {1, JobState::Scheduled}}));
    const auto refused = jobs.addJobAsync(job(2, "1207"));
    EXPECT_EQ(refused.code, JobAddingCode::ErrorDuplicateJob);
    EXPECT_FALSE(refused.jobId);
    EXPECT_TRUE(capture.contains("Job ProductInstall (1207) id: 1 state: Scheduled is already queued, not queuing "
                                 "another job of type ProductInstall (1207)"));

    // A finished one is forgotten and the new one queued behind the running one.
    head->finish(JobStoppingReason::Success);
    ASSERT_TRUE(waitForStates({{5, JobState::Completed}, {1, JobState::Running}}));
    const auto again = jobs.addJobAsync(job(7, "1300"));
    EXPECT_EQ(again.jobId.valueOr(0), 7U);
    EXPECT_TRUE(capture.contains("Job ProductInstall (1300) id: 5 state: Completed is finished, forgetting and "
                                 "scheduling new job of type ProductInstall (1300)"));
    // Job 5 has left the list, although finished jobs normally stay on it, because job 7 for the
    // same product replaced it.
    ASSERT_TRUE(waitForIds({1, 7}));
}

TEST_F(JobQueueTest, StoredJobsComeBackAndNewIdsContinueAboveThem)
{
    JobQueue& empty = makeQueue();
    EXPECT_EQ(empty.generateNextJobId(), 1U) << "with an empty store the first new job gets id 1";
    // The assignment in makeQueue builds the new queue before it destroys the old one, so
    // resetting first keeps two queues from existing over the same store.
    queue.reset();

    // Both orders have 9 as their highest id and both must give 11, so the next id depends on the
    // highest stored id and not on the one loaded last.
    for (const std::vector<std::uint32_t>& order :
         {std::vector<std::uint32_t>{4, 9}, std::vector<std::uint32_t>{9, 4}}) {
        std::vector<std::shared_ptr<JobData>> stored;
        for (const std::uint32_t id : order) {
            stored.push_back(std::make_shared<ScriptedJobData>(id, installOf(std::to_string(id))));
        }
        store.setStored(stored);
        JobQueue& restarted = makeQueue();
        EXPECT_EQ(restarted.generateNextJobId(), 11U) << order.front();
        queue.reset();
    }
}

TEST_F(JobQueueTest, AStoredJobThatCannotBeRebuiltIsSkippedAndTheOthersStart)
{
    // The two flags are rebuildFails and creationFails. Job 6 cannot be rebuilt, so 3 of the 4
    // jobs are loaded; job 3 is rebuilt but throws when it is created at the start, which leaves 4
    // and 9.
    store.setStored({
        std::make_shared<ScriptedJobData>(3, installOf("30"), false, true),
        std::make_shared<ScriptedJobData>(4, installOf("40")),
        std::make_shared<ScriptedJobData>(6, installOf("60"), true),
        std::make_shared<ScriptedJobData>(9, installOf("90")),
    });
    // Begun before makeQueue because the loading messages are logged while the queue is
    // constructed.
    const tolvan::service_library::LogCapture capture;
    JobQueue& jobs = makeQueue();
    EXPECT_TRUE(capture.contains("Skipping stored job 6 of type 3 (60): it cannot be rebuilt"));
    EXPECT_TRUE(capture.contains("JobQueueImpl loaded 3 jobs during initialization from database"));
    jobs.start(false);
    ASSERT_TRUE(waitForStates({{4, JobState::Running}, {9, JobState::Scheduled}}));
    EXPECT_TRUE(capture.contains("Removing job 'ProductInstall (30) id: 3 state: Scheduled' due to error in "
                                 "deserialization process: its product is gone"));
    EXPECT_FALSE(stateIn(core.lists().back(), 3));
    // The factory keeps its own reference to job 3, so its calls can still be read after the queue
    // has dropped it.
    EXPECT_EQ(factory.built(3)->count("awake"), 0);
    EXPECT_EQ(factory.built(4)->threadOf("created"), "JobQueueImpl");
    EXPECT_EQ(factory.built(9)->threadOf("created"), "JobQueueImpl");
    EXPECT_EQ(factory.built(9)->count("awake"), 0);
}

TEST_F(JobQueueTest, StartingWithoutASignedInUserEmptiesTheStoredList)
{
    store.setStored({
        std::make_shared<ScriptedJobData>(1, installOf("1")),
        std::make_shared<ScriptedJobData>(2, installOf("2")),
        std::make_shared<ScriptedJobData>(3, installOf("3")),
    });
    const tolvan::service_library::LogCapture capture;
    JobQueue& jobs = makeQueue();
    jobs.start(true);
    // Checked without waiting, so the list has to be cleared before start returns.
    EXPECT_TRUE(capture.contains("Cleaning scheduled jobs list (3 jobs) because user is not logged in"));
    EXPECT_TRUE(store.lastSaved().empty());
    ASSERT_TRUE(waitForIds({}));
    // The queue's constructor rebuilt these jobs, so the factory knows them, but none of their
    // hooks may have run.
    for (const std::uint32_t id : {1U, 2U, 3U}) {
        EXPECT_TRUE(factory.built(id)->calls().empty()) << "job " << id << " is never created";
    }
}

TEST_F(JobQueueTest, AReorderThatMovesAnotherJobToTheHeadStopsTheRunningOne)
{
    JobQueue& jobs = makeQueue();
    jobs.start(false);
    const auto added = addAndAwaitJobs(3);
    const auto& a = added[0];

    // Named jobs go first and the rest keep their order behind them. {1, 3} turns 1, 2, 3 into 1,
    // 3, 2, which leaves the head running; {2, 1} then gives 2, 1, 3, so job 1 has to stop for job
    // 2.
    jobs.reorderJobsAsync({1, 3});
    jobs.reorderJobsAsync({2, 1});
    ASSERT_TRUE(waitForStates({{1, JobState::Stopping}}));
    EXPECT_EQ(a->count("stop"), 1) << "the first reorder kept the head";
    // A job stopped by a reorder goes back to Scheduled, whereas the same reason after a removal
    // ends in Removed.
    a->finish(JobStoppingReason::AbortOnUserRequest);
    ASSERT_TRUE(waitForStates({{1, JobState::Scheduled}, {2, JobState::Running}}));
    EXPECT_TRUE(waitForIds({2, 1, 3}));
    EXPECT_EQ(store.lastSaved(), (std::vector<unsigned int>{2, 1, 3}));
}

// A notification for the user-interface side that holds `token` until it is released.
CoreNotification<JobQueueListener> jobQueueTestNotification(const std::shared_ptr<int>& token)
{
    // The lambda holds a reference to the token, so the token's use count tells whether any copy
    // of the notification is still alive.
    return makeCoreNotification<JobQueueListener>([token](JobQueueListener*) { static_cast<void>(*token); });
}

// Has the signature of a job event, so it can be passed to reportToCore as it is. The core counts
// these results, which gives a test a point on the dispatcher to wait for.
void jobQueueTestInstallResult(JobEventHandler* handler)
{
    handler->handleInstallResult(JobResult<tolvan::fundamentals::ProductId>(
        tolvan::fundamentals::ProductId("1207"), {}, tolvan::product_management::ProductOperationResult::Success,
        tolvan::product_modification::ProductOperationState::Nothing));
}

TEST_F(JobQueueTest, ReordersThatKeepTheHeadSaveAndEmptyOnesAreIgnored)
{
    JobQueue& jobs = makeQueue();
    const tolvan::service_library::LogCapture capture;
    // No job is queued yet, so the request is logged and dropped.
    jobs.reorderJobsAsync({1});
    jobs.start(false);
    const auto added = addAndAwaitJobs(3);
    const auto& a = added[0];
    jobs.reorderJobsAsync({});
    jobs.reorderJobsAsync({1, 3});
    // Ids that match no job keep the order; the head executes and is not the first id, so it stops.
    jobs.reorderJobsAsync({99});
    ASSERT_TRUE(waitForStates({{1, JobState::Stopping}}));
    EXPECT_TRUE(capture.contains("Cannot reorder jobs if no jobs are scheduled. Ignoring request"));
    EXPECT_TRUE(capture.contains("Cannot reorder jobs if no jobs are supplied. Ignoring request"));
    EXPECT_TRUE(capture.contains("Reordering jobs with ids: [1, 3]"));
    a->finish(JobStoppingReason::AbortOnUserRequest);
    ASSERT_TRUE(waitForIds({1, 3, 2}));
    // Waiting resumes at the list that matched last, which already came after the stop, so a
    // Running list from before the stop cannot satisfy this.
    ASSERT_TRUE(waitForStates({{1, JobState::Running}})) << "the head is awoken again";
    EXPECT_EQ(a->count("awake"), 2);
    EXPECT_EQ(added[1]->count("stop") + added[2]->count("stop"), 0);
}

TEST_F(JobQueueTest, AJobWhoseAwakingThrowsIsRemovedAndTheNextRuns)
{
    JobQueue& jobs = makeQueue();
    jobs.start(false);
    const tolvan::service_library::LogCapture capture;
    const auto failing = job(1, "1");
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a hook returning bool.
    failing->onAwake = []() -> bool { throw std::runtime_error("no disk"); };
    const auto next = job(2, "2");
    jobs.addJobAsync(failing);
    jobs.addJobAsync(next);
    // Job 2 stays Scheduled while job 1 is Deleting: a failed awaking does not free the head until
    // the job's deletion has finished.
    ASSERT_TRUE(waitForStates({{1, JobState::Deleting}, {2, JobState::Scheduled}}));
    EXPECT_TRUE(capture.contains("Awaking job 'ProductInstall (1) id: 1 state: Scheduled' failed. Requesting removal. "
                                 "no disk"));
    EXPECT_EQ(failing->count("delete"), 1);
    failing->finish(JobStoppingReason::AbortOnUserRequest);
    ASSERT_TRUE(waitForStates({{1, JobState::Removed}, {2, JobState::Running}}));
}

TEST_F(JobQueueTest, AJobWhoseTaskEndsBeforeItsAwakingReturnsKeepsThatEnd)
{
    JobQueue& jobs = makeQueue();
    jobs.start(false);
    // Each task ends on the dispatcher before awakeImpl returns, as a quick task on another thread may.
    const auto completed = job(1, "1");
    // The hook is stored in the job itself, so capturing the shared pointer would make the job own
    // itself and never be freed.
    ScriptedJob* const completedJob = completed.get();
    completed->onAwake = [completedJob] {
        // The end is reported first and true is returned afterwards. That late success must not
        // turn Completed back into Running.
        completedJob->finish(JobStoppingReason::Success);
        return true;
    };
    const auto failed = job(2, "2");
    ScriptedJob* const failedJob = failed.get();
    failed->onAwake = [failedJob] {
        failedJob->finish(JobStoppingReason::Failure);
        return true;
    };
    const auto next = job(3, "3");
    jobs.addJobAsync(completed);
    jobs.addJobAsync(failed);
    jobs.addJobAsync(next);
    ASSERT_TRUE(waitForStates({{1, JobState::Completed}, {2, JobState::Failed}, {3, JobState::Running}}));
    EXPECT_EQ(completed->jobState(), JobState::Completed);
    EXPECT_EQ(failed->jobState(), JobState::Failed);
}

TEST_F(JobQueueTest, ClearingTheListRemovesEveryQueuedJobAndThenTheFinishedOnes)
{
    const auto [a, b] = startWithTwoJobs();
    JobQueue& jobs = *queue;
    const tolvan::service_library::LogCapture capture;
    // This takes in the running job as well as the waiting one.
    jobs.removeAllScheduledJobsAsync();
    ASSERT_TRUE(waitForStates({{1, JobState::Deleting}, {2, JobState::Deleting}}));
    a->finish(JobStoppingReason::AbortOnUserRequest);
    b->finish(JobStoppingReason::AbortOnUserRequest);
    ASSERT_TRUE(waitForStates({{1, JobState::Removed}, {2, JobState::Removed}}));
    EXPECT_TRUE(store.lastSaved().empty()) << "finished jobs are never saved";
    jobs.removeFinishedJobsAsync();
    // An empty list was already published at the start, but waiting resumes at the last matched
    // list, so this one has to come from the removal.
    ASSERT_TRUE(waitForIds({}));
    EXPECT_TRUE(capture.contains("Removing 2 old finished jobs from list"));
}

TEST_F(JobQueueTest, JobEventsAndNotificationsReachTheCoreOnlyWhileTheQueueRuns)
{
    JobQueue& jobs = makeQueue();
    jobs.start(false);
    const auto reporting = job(1, "1207");
    jobs.addJobAsync(reporting);
    ASSERT_TRUE(waitForStates({{1, JobState::Running}}));
    // Raised on the dispatcher and read by the test thread, hence atomic.
    std::atomic<int> delivered{0};
    const auto delivering = std::make_shared<int>(1);
    const std::weak_ptr<int> deliveredNotification = delivering;
    // Sent before the install result, so once that result has arrived the notification has been
    // handled too.
    reporting->notifyCore(jobQueueTestNotification(delivering));
    reporting->reportToCore([&delivered](JobEventHandler* handler) {
        jobQueueTestInstallResult(handler);
        ++delivered;
    });
    ASSERT_TRUE(core.waitForInstallResults(1));
    EXPECT_EQ(core.otherNotifications(), 1);
    EXPECT_EQ(deliveredNotification.use_count(), 1) << "the core released the notification it was handed";

    jobs.stop();
    const auto dropping = std::make_shared<int>(2);
    const std::weak_ptr<int> droppedNotification = dropping;
    reporting->notifyCore(jobQueueTestNotification(dropping));
    reporting->reportToCore([&delivered](JobEventHandler*) { ++delivered; });
    // Destroying the queue waits for its dispatcher, which has served the last requests by then.
    queue->jobEvent -= Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
    queue.reset();
    // The counter is raised after the core has announced the result, so it is read only when the
    // dispatcher has ended.
    EXPECT_EQ(delivered.load(), 1);
    EXPECT_EQ(core.otherNotifications(), 1);
    EXPECT_EQ(droppedNotification.use_count(), 1) << "a notification not passed on is released";
}

TEST_F(JobQueueTest, ABurstOfProgressReportsIsPublishedOnceAndTheRequestQueueStaysShort)
{
    JobQueue& jobs = makeQueue();
    jobs.start(false);
    const auto reporting = job(1, "1207");
    jobs.addJobAsync(reporting);
    ASSERT_TRUE(waitForStates({{1, JobState::Running}}));
    std::promise<void> blocked;
    std::promise<void> release;
    // The event is stored in a std::function, which needs a copyable callable; a shared_future can
    // be copied and a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    // Holds the dispatcher inside this event, so the reports that follow pile up while nothing is
    // served.
    reporting->reportToCore([&blocked, released](JobEventHandler*) {
        blocked.set_value();
        released.wait();
    });
    blocked.get_future().wait();
    // Read while the dispatcher is blocked, so no list can arrive between this count and the
    // burst.
    const std::size_t listsBefore = core.lists().size();
    for (int report = 0; report < 1000; ++report) {
        reporting->reportProgress();
    }
    release.set_value();
    // The publication hands its list on through a request of its own, ahead of the second one.
    reporting->reportToCore(&jobQueueTestInstallResult);
    ASSERT_TRUE(core.waitForInstallResults(1));
    reporting->reportToCore(&jobQueueTestInstallResult);
    ASSERT_TRUE(core.waitForInstallResults(2));
    EXPECT_EQ(core.lists().size() - listsBefore, 1U);
    // If each report took a request of its own, about 1000 would be waiting here.
    EXPECT_LT(jobs.largestRequestDepth(), 10U);
}

TEST_F(JobQueueTest, DestroyingAStartedQueueThatWasNotStoppedEndsItsDispatcher)
{
    JobQueue& jobs = makeQueue();
    jobs.start(false);
    jobs.addJobAsync(job(1, "1"));
    ASSERT_TRUE(waitForStates({{1, JobState::Running}}));
    // The queue is destroyed here without a call to stop, and the fixture's destructor then finds
    // no queue left to stop.
    queue->jobEvent -= Poco::delegate(&core, &jobs_test::RecordingCore::handleJobEvent);
    queue.reset();
    SUCCEED() << "the destructor returned";
}

}  // namespace
}  // namespace TolvanClient
