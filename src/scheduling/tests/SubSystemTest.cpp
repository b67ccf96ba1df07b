/*
 * Drives SubSystem through pushUniqueTask, abortMatchingTasks, requestShutdown and its events,
 * with tasks whose work is a lambda set by the test. Timing is steered by latches: a task waiting
 * on a latch occupies the sub-system's thread, the test queues or aborts others meanwhile, then
 * opens the latch and calls drain() before it reads results. Work lambdas hold references to
 * fixture members and test locals, so whatever they refer to has to live until its task has run or
 * been dropped. The failure tests also put a recording transport into the process-wide report
 * sender and take it out again afterwards.
 */
#include "scheduling/SubSystem.h"

#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "scheduling/tests/SchedulingTestTask.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>

#include <stdexcept>
#include <vector>

namespace tolvan::scheduling {
namespace {

using fundamentals::AbortReason;
using fundamentals::ProductId;
using testing_support::SchedulingTestLatch;
using testing_support::SchedulingTestTask;
using TaskPtr = SubSystem::TaskPtr;

// Name and product together form the id that pushUniqueTask compares. "Uninstall" with "42" is
// logged as Uninstall(qov_42); with the default empty product the bracket reads unknown_ instead.
TaskPtr subSystemTestTask(const std::string& name, const std::string& product = "")
{
    return TaskPtr(new SchedulingTestTask(name, ProductId(product), SubSystemId::installer));
}

SchedulingTestTask& subSystemTestTaskOf(const TaskPtr& task)
{
    // The const_cast lets a test set fields through a const TaskPtr. The static_cast is unchecked,
    // so this may be given only tasks made by subSystemTestTask.
    return static_cast<SchedulingTestTask&>(*const_cast<TaskPtr&>(task));
}

// Receives the sub-system's events.
struct SubSystemTestEvents {
    void onStop(const void* /*sender*/, const SubSystemId& id)
    {
        // Stored before the latch opens, so a test that has waited on it finds the id in place.
        stoppedIds.push_back(id);
        stopped.open();
    }
    void onFinished(const void* /*sender*/, Poco::EventArgs& /*arguments*/) { stopped.open(); }
    void onError(const void* sender, const ClientTaskError& error)
    {
        // No latch is opened for an error, so a test has to drain before it reads senders and
        // errors.
        senders.push_back(sender);
        errors.emplace_back(error.what());
    }

    // Opened by both onStop and onFinished, so one object can wait for only one of the two events.
    SchedulingTestLatch stopped;
    // No lock guards these vectors, which the handlers fill. They are read only after a wait on
    // the latch or a drain.
    std::vector<SubSystemId> stoppedIds;
    std::vector<const void*> senders;
    std::vector<std::string> errors;
};

class SubSystemTest : public testing::Test {
protected:
    // Holds the sub-system's thread in a running task until released.
    TaskPtr pushBlocker(const std::string& name = "Blocker", const std::string& product = "1")
    {
        auto task = subSystemTestTask(name, product);
        // The work refers to the fixture's latches, so a test that calls this must open
        // releaseBlocker, or the sub-system's thread stays held.
        subSystemTestTaskOf(task).work = [this] {
            blockerRunning.open();
            EXPECT_TRUE(releaseBlocker.waitFor());
        };
        // EXPECT instead of ASSERT, because a fatal assertion can only be used in a function
        // returning void and this one returns the task.
        EXPECT_EQ(subSystem.pushUniqueTask(task), ETaskSchedulingResult::ScheduledOK);
        // Once this latch is open the task has left the queue and is running, so whatever the
        // caller pushes next is sure to wait behind it.
        EXPECT_TRUE(blockerRunning.waitFor());
        return task;
    }

    // Runs the task, whose work then holds the sub-system's thread until released and notes its
    // label in `order` as it ends.
    void runHeld(const TaskPtr& task, std::vector<std::string>& order, const std::string& label)
    {
        // `order` is held by reference and must outlive the task's run, while the label is copied
        // because the caller may pass a temporary.
        subSystemTestTaskOf(task).work = [this, &order, label] {
            blockerRunning.open();
            EXPECT_TRUE(releaseBlocker.waitFor());
            order.push_back(label);
        };
        // A fatal failure only leaves this helper, not the test, which is why callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(subSystem.pushUniqueTask(task), ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(blockerRunning.waitFor());
    }

    // Returns once every task queued before, and a last one, have finished.
    void drain()
    {
        // Relies on tasks running one at a time in the order they were queued. Tests expect
        // isBusy() to be false right after this returns, so a task's id has to be given up before
        // its taskFinished event is raised.
        SubSystemTestEvents events;
        auto sentinel = subSystemTestTask("Sentinel");
        // Subscribed before the push, since an idle thread could otherwise finish the sentinel
        // before anyone listens and the wait below would never be answered.
        sentinel->taskFinished += Poco::delegate(&events, &SubSystemTestEvents::onFinished);
        ASSERT_EQ(subSystem.pushUniqueTask(sentinel), ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(events.stopped.waitFor());
        // `events` is a local, so the task must not keep a delegate to it. Poco removes a delegate
        // by equality, so a newly made one with the same object and method finds the first.
        sentinel->taskFinished -= Poco::delegate(&events, &SubSystemTestEvents::onFinished);
    }

    // One pair of latches serves one held task per test. A test that holds several tasks in turn
    // makes its own latches.
    SchedulingTestLatch blockerRunning;
    SchedulingTestLatch releaseBlocker;
    // Declared after the latches and so destroyed before them, while the references in its tasks'
    // work are still valid.
    SubSystem subSystem{SubSystemId::installer};
};

TEST_F(SubSystemTest, RefusesATaskWhoseIdIsQueuedOrRunningAndAcceptsItAgainWhenFinished)
{
    const service_library::LogCapture capture;
    const auto blocker = pushBlocker();
    // The blocker is already running and no longer queued, so this shows that a running task still
    // holds its id.
    EXPECT_EQ(subSystem.pushUniqueTask(subSystemTestTask("Blocker", "1")), ETaskSchedulingResult::ErrorTaskInProgress);
    EXPECT_TRUE(capture.contains("Error during adding unique task Blocker(qov_1): Task already in progress."));

    const auto queued = subSystemTestTask("Uninstall", "42");
    EXPECT_EQ(subSystem.pushUniqueTask(queued), ETaskSchedulingResult::ScheduledOK);
    // A separate object with the same name and product: the comparison goes by id, not by pointer.
    const auto duplicate = subSystemTestTask("Uninstall", "42");
    EXPECT_EQ(subSystem.pushUniqueTask(duplicate), ETaskSchedulingResult::ErrorTaskInProgress);
    // The product is part of the id, so 43 is accepted while 42 is still waiting.
    EXPECT_EQ(subSystem.pushUniqueTask(subSystemTestTask("Uninstall", "43")), ETaskSchedulingResult::ScheduledOK);
    EXPECT_TRUE(subSystem.isBusy());

    releaseBlocker.open();
    drain();
    EXPECT_TRUE(subSystemTestTaskOf(queued).ran);
    EXPECT_FALSE(subSystemTestTaskOf(duplicate).ran);
    EXPECT_FALSE(subSystem.isBusy());
    // The same id that was refused above is accepted once its first holder has finished.
    EXPECT_EQ(subSystem.pushUniqueTask(subSystemTestTask("Uninstall", "42")), ETaskSchedulingResult::ScheduledOK);
    // A null task is a caller's error and throws, unlike the refusals above, which are returned as
    // results.
    EXPECT_THROW(subSystem.pushUniqueTask(TaskPtr()), Poco::NullPointerException);
}

// A task that reads what it names runs again after its running twin, once: the second of its id
// waits, the third is refused, and the id stays held until the second has run. An abort of the
// running one leaves the id to the waiting one.
TEST_F(SubSystemTest, ATaskAskedWhileItsTwinRunsRunsOnceAfterItAndHoldsItsId)
{
    const service_library::LogCapture capture;
    std::vector<std::string> order;
    // Every task made here has the id Check(qov_7), and only the label tells which of them ran.
    const auto rerunnable = [&order](const std::string& label) {
        auto task = subSystemTestTask("Check", "7");
        subSystemTestTaskOf(task).runsAgain = true;
        subSystemTestTaskOf(task).work = [&order, label] { order.push_back(label); };
        return task;
    };
    const auto first = rerunnable("first");
    // runHeld replaces the work set by the lambda with one that waits for the latch, but runsAgain
    // stays set.
    ASSERT_NO_FATAL_FAILURE(runHeld(first, order, "first"));

    const auto second = rerunnable("second");
    EXPECT_EQ(subSystem.pushUniqueTask(second), ETaskSchedulingResult::ScheduledOK);
    EXPECT_TRUE(capture.contains("The unique task Check(qov_7) runs again after the one of its id that runs now."));
    // One task of the id runs and one waits, and that is the limit: even a task with runsAgain is
    // refused while another of its id is waiting.
    EXPECT_EQ(subSystem.pushUniqueTask(rerunnable("third")), ETaskSchedulingResult::ErrorTaskInProgress);
    // Aborting the running one alone neither frees the id nor drops the one waiting.
    const ClientTask* running = first.get();
    // Matched by address, because both tasks share name and product and a test on these would
    // abort the waiting one too.
    subSystem.abortMatchingTasks([running](const ClientTask& task) { return &task == running; },
                                 AbortReason::UserRequestedSuspend);
    EXPECT_EQ(subSystemTestTaskOf(first).aborts, 1);
    // The id still belongs to "second", so a further task is refused although the running one has
    // been aborted.
    EXPECT_EQ(subSystem.pushUniqueTask(rerunnable("fourth")), ETaskSchedulingResult::ErrorTaskInProgress);

    releaseBlocker.open();
    drain();
    // "first" appears although it was aborted: the abort is only counted on the task, and its held
    // work goes on to the end once released.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(subSystem.isBusy());
    EXPECT_EQ(subSystem.pushUniqueTask(rerunnable("fifth")), ETaskSchedulingResult::ScheduledOK);
    drain();
}

// The task queued after its running twin gives way to a stronger one; that one dropped alone, the
// id goes back to the twin that still runs.
TEST_F(SubSystemTest, TheTaskQueuedAfterItsRunningTwinGivesWayToAStrongerOneAndItsDropLeavesTheIdToTheTwin)
{
    std::vector<std::string> order;
    const auto check = [&order](const std::string& label, bool stronger) {
        auto task = subSystemTestTask("Check", "9");
        subSystemTestTaskOf(task).runsAgain = true;
        if (stronger) {
            // The new task is asked about the one already queued and claims its place when the
            // name is "Check".
            subSystemTestTaskOf(task).replaces = [](const ClientTask& queued) { return queued.idString() == "Check"; };
        }
        subSystemTestTaskOf(task).work = [&order, label] { order.push_back(label); };
        return task;
    };
    const auto twin = check("twin", false);
    ASSERT_NO_FATAL_FAILURE(runHeld(twin, order, "twin"));
    ASSERT_EQ(subSystem.pushUniqueTask(check("after", false)), ETaskSchedulingResult::ScheduledOK);
    const auto stronger = check("stronger", true);
    // Accepted where a plain task with runsAgain would be refused, because it takes the place of
    // "after", which therefore never runs.
    ASSERT_EQ(subSystem.pushUniqueTask(stronger), ETaskSchedulingResult::ScheduledOK);

    const ClientTask* running = twin.get();
    // Matches everything but the running twin. Since "after" has already been replaced, only
    // "stronger" is left to drop.
    subSystem.abortMatchingTasks([running](const ClientTask& task) { return &task != running; },
                                 AbortReason::UserRequestedDelete);
    EXPECT_EQ(subSystemTestTaskOf(twin).aborts, 0);
    EXPECT_TRUE(subSystem.isBusy()) << "the running twin holds its id again";
    // This task does not ask to run again, so the running twin holding the id is enough to refuse
    // it.
    EXPECT_EQ(subSystem.pushUniqueTask(subSystemTestTask("Check", "9")), ETaskSchedulingResult::ErrorTaskInProgress);

    releaseBlocker.open();
    drain();
    // Neither "after", which was replaced, nor "stronger", which was dropped while queued, got to
    // run.
    EXPECT_EQ(order, std::vector<std::string>{"twin"});
    EXPECT_FALSE(subSystem.isBusy());
}

// What is asked beside a task of the same id, by what the new task says of itself:
TEST_F(SubSystemTest, ATaskAskedBesideItsTwinIsQueuedOrRefusedByWhatItSaysOfItself)
{
    // One case: where the twin is when the new task is pushed, what the new task says of itself,
    // the expected answer and the labels in the order they ran.
    struct Row {
        const char* what;
        bool twinRuns;  // else the twin waits in the queue
        bool runsAgain;
        bool replaces;
        ETaskSchedulingResult answer;
        std::vector<std::string> ran;
    };
    // Beside a running twin runsAgain decides and replaces changes nothing. Beside a queued twin
    // runsAgain alone is not enough, and only replaces gets the new task in, at the twin's cost:
    // the last row runs "blocker" and "new" but not "twin".
    const std::vector<Row> rows{
        {"an install beside its running twin",
         true,
         false,
         false,
         ETaskSchedulingResult::ErrorTaskInProgress,
         {"twin"}},
        {"a check beside its running twin", true, true, false, ETaskSchedulingResult::ScheduledOK, {"twin", "new"}},
        {"a stronger check beside its running twin",
         true,
         true,
         true,
         ETaskSchedulingResult::ScheduledOK,
         {"twin", "new"}},
        {"an install beside its queued twin",
         false,
         false,
         false,
         ETaskSchedulingResult::ErrorTaskInProgress,
         {"blocker", "twin"}},
        {"a check beside its queued twin",
         false,
         true,
         false,
         ETaskSchedulingResult::ErrorTaskInProgress,
         {"blocker", "twin"}},
        {"a stronger check beside its queued twin",
         false,
         true,
         true,
         ETaskSchedulingResult::ScheduledOK,
         {"blocker", "new"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // New latches for each row, because those of the row before have already been opened and
        // would hold nothing.
        SchedulingTestLatch running;
        SchedulingTestLatch release;
        std::vector<std::string> order;
        const auto blocked = [&](const std::string& name, const std::string& label) {
            auto task = subSystemTestTask(name, "8");
            subSystemTestTaskOf(task).work = [&order, &running, &release, label] {
                running.open();
                EXPECT_TRUE(release.waitFor());
                order.push_back(label);
            };
            return task;
        };
        // The held task is either the twin itself or a blocker of another name. In the second case
        // the twin is pushed behind it, so Work(qov_8) is surely still queued when the new task
        // arrives.
        auto first = blocked(row.twinRuns ? "Work" : "Blocker", row.twinRuns ? "twin" : "blocker");
        ASSERT_EQ(subSystem.pushUniqueTask(first), ETaskSchedulingResult::ScheduledOK);
        ASSERT_TRUE(running.waitFor());
        if (!row.twinRuns) {
            auto twin = subSystemTestTask("Work", "8");
            subSystemTestTaskOf(twin).work = [&order] { order.push_back("twin"); };
            ASSERT_EQ(subSystem.pushUniqueTask(twin), ETaskSchedulingResult::ScheduledOK);
        }
        auto asked = subSystemTestTask("Work", "8");
        subSystemTestTaskOf(asked).runsAgain = row.runsAgain;
        if (row.replaces) {
            subSystemTestTaskOf(asked).replaces = [](const ClientTask& queued) { return queued.idString() == "Work"; };
        }
        subSystemTestTaskOf(asked).work = [&order] { order.push_back("new"); };
        EXPECT_EQ(subSystem.pushUniqueTask(asked), row.answer);
        // Released only after the answer is known, so the twin cannot change from queued to
        // running, or finish, during the push.
        release.open();
        // Has to come before the end of the row, as the tasks refer to latches and a vector that
        // go away with it.
        drain();
        EXPECT_EQ(order, row.ran);
        EXPECT_FALSE(subSystem.isBusy());
    }
}

TEST_F(SubSystemTest, AfterShutDownEveryTaskIsRefusedAndAnIdleSubSystemStopsPromptly)
{
    SubSystemTestEvents events;
    // Subscribed before the shutdown is requested, since an idle thread may stop at once.
    subSystem.subSystemShutDown += Poco::delegate(&events, &SubSystemTestEvents::onStop);

    const service_library::LogCapture capture;
    const auto started = std::chrono::steady_clock::now();
    subSystem.requestShutdown();
    // Refusal starts as soon as requestShutdown() has returned, whether or not the thread has
    // ended yet.
    EXPECT_EQ(subSystem.pushUniqueTask(subSystemTestTask("Late", "9")), ETaskSchedulingResult::ErrorShutdownInProgress);
    EXPECT_EQ(subSystem.pushUniqueTask(subSystemTestTask("Later")), ETaskSchedulingResult::ErrorShutdownInProgress);
    EXPECT_TRUE(capture.contains("Error during adding unique task Late(qov_9): Shutdown in progress."));
    EXPECT_TRUE(capture.contains("Error during adding unique task Later(unknown_): Shutdown in progress."));

    // The idle thread waits for a task a tenth of a second at a time, so only a stop that waited
    // out some long time-out comes near the bound.
    ASSERT_TRUE(events.stopped.waitFor());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(events.stoppedIds, std::vector<SubSystemId>{SubSystemId::installer});
    // The sub-system belongs to the fixture and outlives this local, so the delegate has to be
    // removed before the test returns.
    subSystem.subSystemShutDown -= Poco::delegate(&events, &SubSystemTestEvents::onStop);
}

TEST_F(SubSystemTest, AbortingQueuedTasksDropsThemAndCallsBackAtOnceOnTheCallingThread)
{
    const auto blocker = pushBlocker();
    // A and C share product 1 with the blocker, while B and D do not and must survive the abort.
    std::vector<TaskPtr> tasks{subSystemTestTask("A", "1"), subSystemTestTask("B", "2"), subSystemTestTask("C", "1"),
                               subSystemTestTask("D", "3")};
    std::vector<std::string> order;
    for (auto& task : tasks) {
        const auto name = task->idString();
        subSystemTestTaskOf(task).work = [&order, name] { order.push_back(name); };
        ASSERT_EQ(subSystem.pushUniqueTask(task), ETaskSchedulingResult::ScheduledOK);
    }

    std::thread::id callbackThread;
    // The blocker was made with product 1 too, so it is left out by name. Otherwise the running
    // task would match and the callback would have to wait for its work.
    subSystem.abortMatchingTasks(
        [](const ClientTask& task) { return task.productId() == ProductId("1") && task.idString() != "Blocker"; },
        [&] { callbackThread = std::this_thread::get_id(); }, AbortReason::UserRequestedDelete);
    // A default thread id equals that of no running thread, so this also proves that the callback
    // ran before the call returned.
    EXPECT_EQ(callbackThread, std::this_thread::get_id());

    bool nothingMatched = false;
    // A caller waiting for the callback must get it even when there was nothing to abort.
    subSystem.abortMatchingTasks([](const ClientTask&) { return false; }, [&] { nothingMatched = true; },
                                 AbortReason::None);
    EXPECT_TRUE(nothingMatched);

    releaseBlocker.open();
    drain();
    // The survivors keep the order in which they were queued.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "D"}));
    // A queued task is simply removed and is not told of the abort. Only a running one has its
    // abort count raised, as the next test shows.
    EXPECT_EQ(subSystemTestTaskOf(tasks[0]).aborts, 0);
    EXPECT_EQ(subSystemTestTaskOf(tasks[2]).aborts, 0);
    EXPECT_EQ(subSystemTestTaskOf(blocker).aborts, 0);
}

TEST_F(SubSystemTest, AbortingTheRunningTaskCallsBackOnTheSubSystemThreadAfterItsWork)
{
    std::atomic<bool> workReturned{false};
    auto task = subSystemTestTask("Install", "5");
    subSystemTestTaskOf(task).work = [&] {
        blockerRunning.open();
        EXPECT_TRUE(releaseBlocker.waitFor());
        workReturned = true;
    };
    ASSERT_EQ(subSystem.pushUniqueTask(task), ETaskSchedulingResult::ScheduledOK);
    ASSERT_TRUE(blockerRunning.waitFor());

    SchedulingTestLatch called;
    std::thread::id callbackThread;
    bool returnedBeforeCallback = false;
    // The only match is running, so the callback has to wait until its work is over and then comes
    // from the sub-system's thread.
    subSystem.abortMatchingTasks([](const ClientTask& t) { return t.productId() == ProductId("5"); },
                                 [&] {
                                     callbackThread = std::this_thread::get_id();
                                     // Read inside the callback to record whether the work had
                                     // already ended by then.
                                     returnedBeforeCallback = workReturned;
                                     // Opened last, so the two values above are written before the
                                     // test wakes and reads them.
                                     called.open();
                                 },
                                 AbortReason::UserRequestedSuspend);
    // No race here: the work is still held by releaseBlocker, so the callback cannot have run yet.
    EXPECT_FALSE(called.isOpen());
    EXPECT_EQ(subSystemTestTaskOf(task).aborts, 1);
    EXPECT_EQ(subSystemTestTaskOf(task).lastAbortReason, AbortReason::UserRequestedSuspend);
    EXPECT_FALSE(subSystem.isBusy()) << "the aborted task's id leaves at once";

    // The id is free for a new task, which a third one may not duplicate when the first ends.
    SchedulingTestLatch releaseSecond;
    auto second = subSystemTestTask("Install", "5");
    subSystemTestTaskOf(second).work = [&releaseSecond] { EXPECT_TRUE(releaseSecond.waitFor()); };
    EXPECT_EQ(subSystem.pushUniqueTask(second), ETaskSchedulingResult::ScheduledOK);
    releaseBlocker.open();
    ASSERT_TRUE(called.waitFor());
    EXPECT_TRUE(returnedBeforeCallback);
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    // The end of the aborted task must not free the id, which by now belongs to the second. If it
    // did, this push would be accepted.
    EXPECT_EQ(subSystem.pushUniqueTask(subSystemTestTask("Install", "5")), ETaskSchedulingResult::ErrorTaskInProgress);
    // The second task refers to this local latch, so it must be released and drained before the
    // test returns.
    releaseSecond.open();
    drain();
}

TEST_F(SubSystemTest, AnAbortRacingTheWorkerNeverMissesATask)
{
    constexpr int rounds = 300;
    std::atomic<int> callbacks{0};
    // Both threads draw from one counter, so the numbers put work starts and abort returns in a
    // single order.
    std::atomic<int> sequence{0};
    std::vector<TaskPtr> tasks;
    // -1 marks a task that never started. Each slot is written by one thread only and read after
    // the drain, so no lock is needed.
    std::vector<int> started(rounds, -1);
    std::vector<int> abortReturned(rounds, -1);
    for (int round = 0; round < rounds; ++round) {
        auto task = subSystemTestTask("Race", std::to_string(round + 1));
        subSystemTestTaskOf(task).work = [&started, &sequence, round] { started[round] = sequence++; };
        tasks.push_back(task);
        ASSERT_EQ(subSystem.pushUniqueTask(task), ETaskSchedulingResult::ScheduledOK);
        // Every round has its own product, so an abort can match only the task just pushed.
        const ProductId product(std::to_string(round + 1));
        subSystem.abortMatchingTasks([product](const ClientTask& t) { return t.productId() == product; },
                                     [&callbacks] { ++callbacks; }, AbortReason::UserRequestedDelete);
        // If the work starts first, it draws 0 and this draws 1. If the worker had taken the task
        // but not begun its work, this may draw 0 and the work 1, which is allowed only when the
        // task was aborted.
        abortReturned[round] = sequence++;
    }
    drain();
    // One callback for each abort, whether its task was still queued, running or already finished:
    // 300 in all.
    EXPECT_EQ(callbacks, rounds);
    for (int round = 0; round < rounds; ++round) {
        // A task may have run before the abort or have been told to stop: one the worker had
        // already taken may start its work after the abort returned, but then it was aborted.
        // A task still queued at the abort never starts.
        const auto& task = subSystemTestTaskOf(tasks[round]);
        if (task.ran && task.aborts == 0) {
            EXPECT_LT(started[round], abortReturned[round]) << "round " << round;
        }
    }
}

class SubSystemFailureTest : public SubSystemTest {
protected:
    // The recorder member is initialised before this body runs, so it is ready to be handed over.
    SubSystemFailureTest() { problem_reports::ProblemReportSender::instance().setTransportForTesting(recorder); }
    ~SubSystemFailureTest() override
    {
        // The sender outlives the fixture. This body runs before the base class destroys the
        // sub-system, so tests drain first to have their reports reach the recorder.
        problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
    }

    std::shared_ptr<problem_reports::RecordingProblemReportTransport> recorder =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
};

TEST_F(SubSystemFailureTest, AConnectionErrorRaisesTheTaskErrorAndSendsNothing)
{
    SubSystemTestEvents events;
    subSystem.taskError += Poco::delegate(&events, &SubSystemTestEvents::onError);
    const service_library::LogCapture capture;

    auto failing = subSystemTestTask("Sync", "7");
    subSystemTestTaskOf(failing).work = [] { throw TaskConnectionError("service unreachable"); };
    ASSERT_EQ(subSystem.pushUniqueTask(failing), ETaskSchedulingResult::ScheduledOK);
    // Queued behind the failing task to show that an exception does not end the sub-system's
    // thread.
    auto next = subSystemTestTask("Next");
    ASSERT_EQ(subSystem.pushUniqueTask(next), ETaskSchedulingResult::ScheduledOK);
    drain();

    subSystem.taskError -= Poco::delegate(&events, &SubSystemTestEvents::onError);
    // Fatal, because the lines below index the first element.
    ASSERT_EQ(events.errors.size(), 1U);
    EXPECT_NE(events.errors[0].find("service unreachable"), std::string::npos);
    EXPECT_EQ(events.senders[0], &subSystem);
    EXPECT_TRUE(capture.contains("Task connection exception during task Sync"));
    EXPECT_TRUE(capture.contains("Error during ClientCore task Sync: "));
    EXPECT_TRUE(recorder->reports().empty());
    EXPECT_TRUE(subSystemTestTaskOf(next).ran);
}

TEST_F(SubSystemFailureTest, OtherFailuresSendTheLegacyAndTheTypedReport)
{
    auto poco = subSystemTestTask("Install", "7");
    subSystemTestTaskOf(poco).work = [] { throw Poco::FileNotFoundException("setup.exe"); };
    auto standard = subSystemTestTask("Prune");
    subSystemTestTaskOf(standard).work = [] { throw std::runtime_error("disk full"); };
    auto next = subSystemTestTask("Next");
    ASSERT_EQ(subSystem.pushUniqueTask(poco), ETaskSchedulingResult::ScheduledOK);
    // Waits until the first failure has been reported, so that clearing the cool-downs cannot come
    // before its report.
    drain();
    // The older report of a type goes out once in ten minutes: the second failure's comes after them.
    problem_reporter::legacy::ProblemReporter::Instance().clearCoolDowns();
    for (const auto& task : {standard, next}) {
        ASSERT_EQ(subSystem.pushUniqueTask(task), ETaskSchedulingResult::ScheduledOK);
    }
    drain();
    EXPECT_TRUE(subSystemTestTaskOf(next).ran);

    using Properties = std::map<std::string, std::string>;
    const auto reports = recorder->reports();
    const auto typed = recorder->typedReports();
    // Two failures give two reports of each kind, and the task that succeeds adds none.
    ASSERT_EQ(reports.size(), 2U);
    ASSERT_EQ(typed.size(), 2U);
    EXPECT_EQ(reports[0].type(), "Critical-Error-During-Client-Task");
    // The older report puts everything into one description: Poco's display text, then the message
    // again in brackets.
    EXPECT_EQ(reports[0].properties(), (Properties{{"description", "File not found: setup.exe (setup.exe (0))"},
                                                   {"productId", "7"},
                                                   {"taskId", "Install"}}));
    EXPECT_EQ(typed[0].type(), "client_application_failed");
    // The typed report splits the Poco exception into its name and its message, and names the
    // sub-system as the path.
    EXPECT_EQ(typed[0].properties(), (Properties{{"problem_sub_type", "critical_error_during_client_task"},
                                                 {"cpp_exception", "File not found"},
                                                 {"cpp_error_message", "setup.exe"},
                                                 {"task_id", "Install"},
                                                 {"problematic_path", "installer"},
                                                 {"release_key", "qov_7"}}));
    EXPECT_EQ(
        reports[1].properties(),
        (Properties{{"description", "Exception: disk full (disk full (0))"}, {"productId", ""}, {"taskId", "Prune"}}));
    // A standard exception has only its what() text, which goes into cpp_exception, and no
    // cpp_error_message is sent. Without a product the release_key is left out too, whereas the
    // older report keeps an empty productId.
    EXPECT_EQ(typed[1].properties(), (Properties{{"problem_sub_type", "critical_error_during_client_task"},
                                                 {"cpp_exception", "disk full"},
                                                 {"task_id", "Prune"},
                                                 {"problematic_path", "installer"}}));
}

TEST(SubSystemIdTest, NamesTheFiveSubSystemsAndRefusesOthers)
{
    EXPECT_EQ(toString(SubSystemId::shortTasks), "shortTasks");
    EXPECT_EQ(toString(SubSystemId::gamePieces), "gamePieces");
    try {
        toString(static_cast<SubSystemId>(7));
        // Reached only if toString returns for a value outside the enumeration instead of
        // throwing.
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unknown SubSystemID: 7");
    }
    // The same form as in the sub-system's log lines: the name, then the release key in brackets.
    EXPECT_EQ((ScheduledTaskId{"UninstallProductTask", fundamentals::GameReleaseKey(ProductId("42"))}.str()),
              "UninstallProductTask(qov_42)");
}

}  // namespace
}  // namespace tolvan::scheduling
