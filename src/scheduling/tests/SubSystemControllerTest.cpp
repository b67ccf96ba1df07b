/*
 * Exercises a controller that passes tasks to sub-systems by id, and checks its refusals, pause
 * reasons, aborts and shutdown. The fixture listens to the controller's two events and records
 * them. Blocking tasks use a pair of latches: one tells the test that the work has begun, the
 * other lets it end. A test that starts such a task has to release it before the fixture is
 * destroyed, because the destructor shuts the controller down and waits for the event that reports
 * it.
 */
#include "scheduling/SubSystemController.h"

#include "client_base/ExtrasId.h"
#include "scheduling/tests/SchedulingTestTask.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>

#include <vector>

namespace tolvan::scheduling {
namespace {

using fundamentals::AbortReason;
using fundamentals::PauseReason;
using fundamentals::PauseState;
using fundamentals::ProductId;
using testing_support::SchedulingTestLatch;
using testing_support::SchedulingTestTask;
using TaskPtr = SubSystem::TaskPtr;

TaskPtr controllerTestTask(const std::string& name, const std::string& product, SubSystemId id,
                           AnonymousModeReaction reaction)
{
    return TaskPtr(new SchedulingTestTask(name, ProductId(product), id, reaction));
}

SchedulingTestTask& controllerTestTaskOf(const TaskPtr& task)
{
    // The cast is unchecked, so pass only tasks made by controllerTestTask(). The const_cast lets
    // a test reach the mutable task through a const pointer.
    return static_cast<SchedulingTestTask&>(*const_cast<TaskPtr&>(task));
}

class SubSystemControllerTest : public testing::Test {
protected:
    SubSystemControllerTest()
    {
        controller.pauseStateChanged += Poco::delegate(this, &SubSystemControllerTest::onPauseStateChanged);
        controller.allSubSystemsShutDown += Poco::delegate(this, &SubSystemControllerTest::onAllShutDown);
    }

    // Shuts the controller down so that its destruction does not wait.
    ~SubSystemControllerTest() override
    {
        // The order matters: unsubscribing before the wait would lose the event that opens the
        // latch. Where a test has already shut the controller down, the latch is still open and
        // the wait returns at once.
        controller.requestShutdown();
        EXPECT_TRUE(allShutDown.waitFor());
        controller.pauseStateChanged -= Poco::delegate(this, &SubSystemControllerTest::onPauseStateChanged);
        controller.allSubSystemsShutDown -= Poco::delegate(this, &SubSystemControllerTest::onAllShutDown);
    }

    void onPauseStateChanged(const void* /*sender*/, const PauseState& state) { pauseEvents.push_back(state); }
    void onAllShutDown(const void* /*sender*/, Poco::EventArgs& /*arguments*/)
    {
        // The latch opens last, so a test that has waited for it sees the count raised and the
        // hook finished.
        ++shutDownEvents;
        if (onShutDown) {
            onShutDown();
        }
        allShutDown.open();
    }

    // A task that runs until released.
    TaskPtr runBlocking(const std::string& name, SubSystemId id, AnonymousModeReaction reaction)
    {
        // The product is fixed at 42, which the abort tests match against. The latches are
        // one-shot, so a test can hold only one task this way: a second one would find them
        // already open.
        auto task = controllerTestTask(name, "42", id, reaction);
        // The work is set before the push, since the task may start as soon as it is scheduled.
        controllerTestTaskOf(task).work = [this] {
            running.open();
            EXPECT_TRUE(release.waitFor());
        };
        EXPECT_EQ(controller.pushUniqueTask(task), ETaskSchedulingResult::ScheduledOK);
        EXPECT_TRUE(running.waitFor());
        return task;
    }

    fundamentals::PauseSignal pauseSignal;
    std::vector<PauseState> pauseEvents;
    std::atomic<int> shutDownEvents{0};
    // Optional hook run inside the shutdown event. Set it before requesting shutdown; the
    // destructor's own request can trigger it too.
    std::function<void()> onShutDown;
    SchedulingTestLatch allShutDown;
    SchedulingTestLatch running;
    SchedulingTestLatch release;
    // Declared last, so it is built after the signal it is given and destroyed before the signal,
    // latches and records that its tasks and events use.
    SubSystemController controller{pauseSignal};
};

TEST_F(SubSystemControllerTest, InAnonymousModeRefusesTasksThatCannotRunWithoutAUser)
{
    const service_library::LogCapture capture;
    controller.setAnonymousMode(true);
    EXPECT_EQ(controller.pushUniqueTask(
                  controllerTestTask("Install", "42", SubSystemId::installer, AnonymousModeReaction::Pause)),
              ETaskSchedulingResult::CantRunInAnonymousMode);
    EXPECT_TRUE(capture.contains("Cannot schedule task Install(42) for running because we are in anonymous mode"));
    EXPECT_EQ(controller.pushUniqueTask(
                  controllerTestTask("Upload", "7", SubSystemId::shortTasks, AnonymousModeReaction::Abort)),
              ETaskSchedulingResult::CantRunInAnonymousMode);
    // Only the Continue reaction gets through; Pause and Abort are both refused above.
    EXPECT_EQ(controller.pushUniqueTask(
                  controllerTestTask("Prune", "", SubSystemId::offlineGames, AnonymousModeReaction::Continue)),
              ETaskSchedulingResult::ScheduledOK);

    // No sub-system has this id. The same task is refused in anonymous mode but throws outside it,
    // so the mode is checked before the sub-system is looked up.
    const auto unknown = controllerTestTask("Lost", "1", static_cast<SubSystemId>(9), AnonymousModeReaction::Pause);
    EXPECT_EQ(controller.pushUniqueTask(unknown), ETaskSchedulingResult::CantRunInAnonymousMode);
    controller.setAnonymousMode(false);
    EXPECT_THROW(controller.pushUniqueTask(unknown), error_handling::TracedError);
    EXPECT_THROW(controller.isBusy(static_cast<SubSystemId>(5)), error_handling::TracedError);
    EXPECT_THROW(controller.abortAllTasksInSubSystem(static_cast<SubSystemId>(5), AbortReason::None, {}),
                 error_handling::TracedError);
    EXPECT_THROW(controller.pushUniqueTask(TaskPtr()), Poco::NullPointerException);
}

// Active reasons go from none to user, user and game, game, then none. Only the first and last
// steps flip the flag, so two events come out of five calls, each carrying the reasons left at
// that moment.
TEST_F(SubSystemControllerTest, RaisesPauseChangesOnlyWhenTheFlagFlips)
{
    controller.pause(PauseReason::RequestedByUser);
    controller.pause(PauseReason::GameLaunched);
    EXPECT_TRUE(pauseSignal);
    EXPECT_EQ(controller.pauseState(), (PauseState{PauseReason::RequestedByUser, PauseReason::GameLaunched}));
    controller.unpause(PauseReason::RequestedByUser);
    controller.unpause(PauseReason::ConnectionProblem);  // not active: nothing changes
    EXPECT_EQ(pauseEvents, std::vector<PauseState>{PauseState{PauseReason::RequestedByUser}});
    controller.unpause(PauseReason::GameLaunched);
    EXPECT_FALSE(pauseSignal);
    EXPECT_EQ(pauseEvents, (std::vector<PauseState>{PauseState{PauseReason::RequestedByUser}, PauseState{}}));
    // Compares addresses: the controller must hand out the very signal it was given, not a copy.
    EXPECT_EQ(&controller.paused(), &pauseSignal);
}

TEST_F(SubSystemControllerTest, AnonymousModePausesForARunningInstallationAndAbortsAbortableWork)
{
    const auto installation = runBlocking("Install", SubSystemId::installer, AnonymousModeReaction::Pause);
    auto upload = controllerTestTask("Upload", "9", SubSystemId::shortTasks, AnonymousModeReaction::Abort);
    ASSERT_EQ(controller.pushUniqueTask(upload), ETaskSchedulingResult::ScheduledOK);

    controller.setAnonymousMode(true);
    EXPECT_EQ(controller.pauseState(), PauseState{PauseReason::ConnectionProblem});
    EXPECT_TRUE(pauseSignal);
    // A running task with the Pause reaction is held by the pause signal and gets no abort call.
    EXPECT_EQ(controllerTestTaskOf(installation).aborts, 0);

    controller.setAnonymousMode(false);
    // The ConnectionProblem reason stays active until someone unpauses it explicitly.
    EXPECT_TRUE(pauseSignal) << "leaving anonymous mode lifts no pause";

    controller.onAuthLost();
    EXPECT_EQ(controllerTestTaskOf(installation).authLosses, 1);
    release.open();
}

TEST_F(SubSystemControllerTest, AbortsTheTasksOfOneProduct)
{
    const auto installation = runBlocking("Install", SubSystemId::installer, AnonymousModeReaction::Pause);
    SchedulingTestLatch aborted;
    controller.abortGameTasks(SubSystemId::installer, ProductId("42"), AbortReason::UserRequestedSuspend,
                              [&aborted] { aborted.open(); });
    // The abort call arrives while the work still blocks, so it is a request that the task has yet
    // to act on.
    EXPECT_EQ(controllerTestTaskOf(installation).lastAbortReason, AbortReason::UserRequestedSuspend);
    // A running task that has been told to abort no longer makes its sub-system busy, even though
    // its work has not returned.
    EXPECT_FALSE(controller.isBusy(SubSystemId::installer));
    release.open();
    EXPECT_TRUE(aborted.waitFor());
}

TEST_F(SubSystemControllerTest, AnExtraDroppedWhileQueuedCompletesItsAbortAtOnce)
{
    // Built by hand because runBlocking() would give it product 42, and the abort below would then
    // hit it as well. As product 7 it only occupies the installer, which keeps the extra queued.
    auto blocking = controllerTestTask("Block", "7", SubSystemId::installer, AnonymousModeReaction::Continue);
    controllerTestTaskOf(blocking).work = [this] {
        running.open();
        EXPECT_TRUE(release.waitFor());
    };
    ASSERT_EQ(controller.pushUniqueTask(blocking), ETaskSchedulingResult::ScheduledOK);
    ASSERT_TRUE(running.waitFor());
    const auto queued = controllerTestTask("Extra", "42", SubSystemId::installer, AnonymousModeReaction::Continue);
    ASSERT_EQ(controller.pushUniqueTask(queued), ETaskSchedulingResult::ScheduledOK);

    // A plain bool is enough, as the completion has to come before abortExtrasTasks() returns.
    bool completed = false;
    controller.abortExtrasTasks(SubSystemId::installer, ProductId("42"), client_base::ExtrasId::Empty,
                                AbortReason::UserRequestedDelete, [&completed] { completed = true; });
    EXPECT_TRUE(completed) << "nothing ran, so the completion came on the calling thread";
    EXPECT_FALSE(controller.isShuttingDown());
    release.open();
    controller.requestShutdown();
    EXPECT_TRUE(controller.isShuttingDown());
    ASSERT_TRUE(allShutDown.waitFor());
    // Checked only after shutdown is complete; earlier, false could merely mean that the task had
    // not had its turn.
    EXPECT_FALSE(controllerTestTaskOf(queued).ran) << "the dropped extra never runs";
}

TEST_F(SubSystemControllerTest, ShutDownUnpausesAndReportsTheLastSubSystemOnceWithoutDeadlock)
{
    controller.pause(PauseReason::ConnectionProblem);
    // Drops the event of the pause above, leaving only the one that the shutdown raises when it
    // lifts the pause.
    pauseEvents.clear();
    const service_library::LogCapture capture;
    onShutDown = [this] {
        // Calling back from the handler must not block on the controller's locks.
        EXPECT_FALSE(controller.isBusy(SubSystemId::installer));
        // A repeated request from inside the handler must not raise the event again, which the
        // count of one below confirms.
        controller.requestShutdown();
    };

    controller.requestShutdown();
    ASSERT_TRUE(allShutDown.waitFor());
    EXPECT_EQ(pauseEvents, std::vector<PauseState>{PauseState{}});
    EXPECT_FALSE(pauseSignal);
    // One line for each of the five sub-systems, with the number still running; the last to finish
    // reports 0.
    EXPECT_EQ(capture.count("shutdown complete, "), 5U);
    EXPECT_TRUE(capture.contains("shutdown complete, 0 still not shut down"));
    EXPECT_EQ(capture.count("still not shut down"), 5U);
    EXPECT_EQ(shutDownEvents, 1);
    // After shutdown a push is answered with a result code, not an exception.
    EXPECT_EQ(controller.pushUniqueTask(
                  controllerTestTask("Late", "1", SubSystemId::installer, AnonymousModeReaction::Continue)),
              ETaskSchedulingResult::ErrorShutdownInProgress);
}

}  // namespace
}  // namespace tolvan::scheduling
