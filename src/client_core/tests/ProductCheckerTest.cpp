/*
 * Runs a ProductChecker against stored product states and recorded operations, and compares the
 * progress sent to the pages with the operations asked for. A test stores its products, starts
 * checks and then pushes a barrier task to the installer subsystem; once the barrier runs, the
 * checks pushed before it have ended. Only then does it collect the published states, which pass
 * from the checker's queue through the monitor registry to the recording monitor. A held barrier
 * turns this around and keeps checks queued while further ones are requested.
 */
#include "client_core/ProductChecker.h"

#include "client_core/CoreNotificationQueue.h"
#include "client_core/ProductCheckTasks.h"
#include "client_core/tests/ProductChecksTestSupport.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "service_library/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace TolvanClient::product_checks_test {
namespace {

using tolvan::client::core::ProductChecker;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::UpdateCheckMode;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using Strings = std::vector<std::string>;

// The pages' view of the checks: "<release key>:<state>" of every published progress action.
class CheckProgressMonitor : public tolvan::communication::ActionMonitor, public tolvan::communication::ActionVisitor {
public:
    void handleAction(const tolvan::communication::Action& action) override { action.execute(*this); }
    void visit(const tolvan::communication::SendGameUpdateStateChangedAction& action) override
    {
        // Kept in order of delivery, for example "qov_1207:inProgress" followed by
        // "qov_1207:finishedNoUpdate".
        seen.push_back(fmt::format("{}:{}", action.key().str(), action.state()));
    }

    Strings seen;
};

// An installer task that tells when it runs: every task pushed before it has ended by then. It
// holds the installer until it is let go, so that tasks pushed meanwhile stay queued.
class CheckBarrierTask : public tolvan::scheduling::ClientTask {
public:
    // Shared by the task and the fixture, so it lives until both have let go of it. The worker
    // sets `running` and the test sets `released`; both flags are guarded by the one mutex and
    // announced through the one condition variable.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        bool released = false;
    };

    CheckBarrierTask(std::string id, std::shared_ptr<Gate> gate) : m_id(std::move(id)), m_gate(std::move(gate)) {}

    ProductId productId() const override { return ProductId(m_id); }
    std::string idString() const override { return "CheckBarrierTask"; }
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override
    {
        return tolvan::scheduling::AnonymousModeReaction::Continue;
    }
    tolvan::scheduling::SubSystemId subSystemId() const override { return tolvan::scheduling::SubSystemId::installer; }
    bool isPeriodicallyScheduled() const override { return false; }
    void onAuthLost() override {}
    // An aborted barrier has to leave its wait in doWorkImpl, or the installer's worker would stay
    // blocked in it.
    void abort(tolvan::fundamentals::AbortReason) override { release(*m_gate); }

    static void release(Gate& gate)
    {
        const std::lock_guard lock(gate.mutex);
        gate.released = true;
        gate.changed.notify_all();
    }

protected:
    ~CheckBarrierTask() override = default;
    void doWorkImpl() override
    {
        // The wait gives the mutex up while it blocks, so release() can take it. Because the flag
        // is checked first, a gate released before the task started lets the task through at once.
        std::unique_lock lock(m_gate->mutex);
        m_gate->running = true;
        m_gate->changed.notify_all();
        m_gate->changed.wait(lock, [this] { return m_gate->released; });
    }

private:
    std::string m_id;
    std::shared_ptr<Gate> m_gate;
};

class ProductCheckerTest : public ProductChecksTest {
protected:
    // The registry is shared by the whole process. Servicing it here, once the members exist, gets
    // pending calls out of the way before the test body starts.
    ProductCheckerTest() { tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls(); }
    ~ProductCheckerTest() override
    {
        // Comes before the shutdown request, since a barrier still held would keep its task from
        // ending. A gate that was already released is merely marked again, so no test has to track
        // which ones are open.
        for (const auto& gate : m_gates) {
            CheckBarrierTask::release(*gate);
        }
        controller.requestShutdown();
        // The members are destroyed only after this body, so the monitor and the checker are still
        // there for the calls serviced now.
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
    }

    // Pushes a barrier and waits until it runs: what was pushed before has ended. `hold` keeps it
    // running until release() or the end of the test.
    void barrier(bool hold = false)
    {
        auto gate = std::make_shared<CheckBarrierTask::Gate>();
        // Kept before the push, so that the destructor can open the gate even when an assertion
        // below leaves this function early.
        m_gates.push_back(gate);
        // The id is 9000 plus the number of gates: the first barrier is product 9001, the second
        // 9002. Barriers share their idString, so the differing product ids keep them apart for
        // pushUniqueTask, and they stay clear of the products 1207 and 1208.
        ASSERT_EQ(controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(
                      new CheckBarrierTask(std::to_string(9000 + m_gates.size()), gate))),
                  tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::minutes(5), [&gate] { return gate->running; }));
        if (!hold) {
            // The wait returned with the mutex held, so the flag is set directly; calling
            // release() here would lock the same mutex a second time.
            gate->released = true;
            gate->changed.notify_all();
        }
    }
    // Opens the newest gate only, so it must follow barrier(true) with no other barrier pushed in
    // between.
    void releaseHeld() { CheckBarrierTask::release(*m_gates.back()); }

    // What the pages got since the last call.
    Strings published(ProductChecker& checker)
    {
        // The checker has to publish first: the registry can only deliver what has been handed to
        // it, and in the other order the states would turn up one call late.
        checker.publishQueuedStateChanges();
        tolvan::communication::ClientMonitorRegistry::Instance().serviceCalls();
        Strings seen = std::move(monitor.seen);
        // A moved-from vector has an unspecified content; clearing it makes the next call start
        // from nothing.
        monitor.seen.clear();
        return seen;
    }

    CoreNotificationQueue notifications;
    CheckProgressMonitor monitor;
    // Declared after the notification queue it is given, so it is built later and destroyed
    // earlier.
    ProductChecker checker{operations, events, notifications, controller, sender, singleGameMode, systemClock};

private:
    std::vector<std::shared_ptr<CheckBarrierTask::Gate>> m_gates;
};

TEST_F(ProductCheckerTest, TwoAllProductsChecksInARowRunOnceAndReportEveryProduct)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
    // The `{}` is an empty Optional: 1208 gets a stored state but no installed product, which is
    // why it is checked and reported yet refused by the invoker.
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing, {}, "1208");
    publishBuilds();
    cdn.contentService().on("/products/1207/patch_status", [](const tolvan::test_support::RecordedRequest&) {
        return tolvan::test_support::ScriptedResponse::json(200, R"({"status": "ready"})");
    });
    // With the installer held, the first check is still queued when the second is requested.
    // Without this the first could already be over, and both would run.
    barrier(true);
    const tolvan::service_library::LogCapture capture;
    checker.allProductsCheck();
    checker.allProductsCheck();
    EXPECT_TRUE(capture.contains("Error during adding unique task PeriodicProductCheckTask"));
    releaseHeld();
    barrier();

    Strings seen = published(checker);
    // The order of the two products is left open. Sorting also puts "finishedNoUpdate" before
    // "inProgress" for each product, so the sequence of the two states is not tested here.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (Strings{"qov_1207:finishedNoUpdate", "qov_1207:inProgress", "qov_1208:finishedNoUpdate",
                             "qov_1208:inProgress"}))
        << "a postponable update is no update found";
    // The invoker acted on the update of 1207 after the diff-patch status; 1208 is not installed.
    EXPECT_EQ(operations.calls(), Strings{"update:1207:false"});
    EXPECT_TRUE(
        capture.contains("ProductOperationInvoker cannot invoke operation on product 1208, as it is not installed."));
    EXPECT_TRUE(published(checker).empty());
}

TEST_F(ProductCheckerTest, ASingleCheckWithoutAStoredStateFails)
{
    const tolvan::service_library::LogCapture capture;
    checker.singleCheck("test", gameId, UpdateCheckMode::ForceCheck);
    barrier();
    // The failure is published as a state of its own, so the pages do not stay at inProgress.
    EXPECT_EQ(published(checker), (Strings{"qov_1207:inProgress", "qov_1207:checkFailed"}));
    EXPECT_TRUE(capture.contains("Scheduling single product check task for product '1207'. Reason/context: 'test'. "
                                 "Update immediately: ForceCheck."));
    EXPECT_TRUE(capture.contains("Cannot perform single product check of the product '1207'. "));
    EXPECT_TRUE(operations.calls().empty());
}

TEST_F(ProductCheckerTest, AForcedUpdateFoundIsReportedAsAnUpdateAndQueued)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
    publishBuilds();
    checker.singleCheck("user", gameId, UpdateCheckMode::ForceUpdate);
    barrier();
    // The queued operation is the same as for 1207 in the check of all products,
    // "update:1207:false", but under ForceUpdate the reported state is finishedUpdateAvailable
    // instead of finishedNoUpdate.
    EXPECT_EQ(published(checker), (Strings{"qov_1207:inProgress", "qov_1207:finishedUpdateAvailable"}));
    EXPECT_EQ(operations.calls(), Strings{"update:1207:false"});
}

TEST_F(ProductCheckerTest, SingleChecksOfOneProductWhileQueuedLeaveOneTaskAndOfTwoProductsTwo)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Uninstalling, {});
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Uninstalling, {}, "1208");
    // Keeps the first check queued, so that the second one for 1207 meets it. Three requests then
    // leave two tasks, and the unsorted list expected below also fixes that they run in the order
    // they were pushed.
    barrier(true);
    checker.singleCheck("first", gameId, UpdateCheckMode::Regular);
    checker.singleCheck("second", gameId, UpdateCheckMode::Regular);
    checker.singleCheck("other", ProductId("1208"), UpdateCheckMode::Regular);
    releaseHeld();
    barrier();
    EXPECT_EQ(published(checker), (Strings{"qov_1207:inProgress", "qov_1207:finishedNoUpdate", "qov_1208:inProgress",
                                           "qov_1208:finishedNoUpdate"}));
    // Not among the installed products: dropped by the invoker.
    EXPECT_TRUE(operations.calls().empty());
}

TEST_F(ProductCheckerTest, WithoutStoredStatesNothingIsPublished)
{
    // With no stored state there is no product to report on, whereas a single check names its
    // product itself and therefore reports a failure.
    checker.allProductsCheck();
    barrier();
    EXPECT_TRUE(published(checker).empty());
}

TEST_F(ProductCheckerTest, AnAbortedCheckStillReportsItsProductButNothingReachesTheInvoker)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Uninstalling);
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Uninstalling, CheckedInstallation{},
                 "1208");
    // Built by hand instead of through allProductsCheck(), because the test needs the task itself
    // to abort it. The two connect calls below tie its signals to the checker.
    Poco::AutoPtr<PeriodicProductCheckTask> task(new PeriodicProductCheckTask(sender, singleGameMode, systemClock));
    checker.connectTaskProgressSignals(*task);
    checker.connectTaskSignals(*task);
    int checked = 0;
    // A direct connection runs the lambda on the emitting thread, within the signal, so the abort
    // is in place before the task goes on to another product.
    QObject::connect(
        task.get(), &ProductCheckTaskBase::aboutToCheckProduct, task.get(),
        [&checked, &task](const ProductId&) {
            if (++checked == 1) {
                task->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
            }
        },
        Qt::DirectConnection);
    run(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task));
    EXPECT_EQ(checked, 1) << "no later product is checked";
    const Strings seen = published(checker);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_TRUE(seen[0].ends_with(":inProgress")) << seen[0];
    // The first eight characters are the release key, "qov_1207" or "qov_1208", so the final state
    // must belong to whichever product was started.
    EXPECT_EQ(seen[1], seen[0].substr(0, 8) + ":finishedNoUpdate");
    EXPECT_TRUE(operations.calls().empty()) << "the uninstallation is not scheduled";
}

TEST_F(ProductCheckerTest, ChecksInALoopFinishWhileAnInstallationStoresItsProductOnAnotherThread)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
    publishBuilds({5117});
    std::atomic<bool> stop{false};
    std::atomic<int> stores{0};
    std::thread installer([&stop, &stores] {
        auto& installed = tolvan::product_management::InstalledProducts::Instance();
        while (!stop) {
            try {
                const auto lock =
                    tolvan::product_management::ProductLocker::Instance().lock(gameId, "InstallProductTask");
                // Read and stored back under one product lock, so no other holder of that lock can
                // change the product in between.
                auto product = installed.product(gameId);
                tolvan::product_storage::tolvan_db::TolvanDb db("ProductCheckerTest installer");
                installed.store(product, lock, db.session());
                db.release();
                ++stores;
            } catch (const tolvan::product_management::ProductLockError&) {
                // The check's reaction holds the product: try again.
            }
        }
    });
    // Waiting for the barrier in each round keeps the checks apart; a check requested while the
    // previous one was queued would be dropped, and the count below would fall short of 20.
    for (int round = 0; round < 20; ++round) {
        checker.singleCheck("loop", gameId, UpdateCheckMode::ForceCheck);
        barrier();
    }
    stop = true;
    // A failed assertion inside barrier() returns from barrier() only, so the loop goes on and the
    // join is still reached; destroying a joinable thread would terminate the process.
    installer.join();
    const Strings seen = published(checker);
    // Either outcome will do, as the two threads compete for the product; a sum of 20 for 20
    // rounds shows that no check was lost.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "qov_1207:finishedNoUpdate") +
                  std::count(seen.begin(), seen.end(), "qov_1207:checkFailed"),
              20);
    EXPECT_GT(stores.load(), 0);
}

}  // namespace
}  // namespace TolvanClient::product_checks_test
