/*
 * Drives a CoreNotificationQueue through its producer and consumer sides and compares what its
 * listeners recorded. Notifications wrap a callable for one listener interface; test or producer
 * threads enqueue them, and dispatch() runs them on the test's own thread, which plays the main
 * thread. Recording listeners write into a string log or count calls, so order, loss and
 * duplication show up as plain comparisons. Shared tokens captured by the callables reveal through
 * their use count when a notification has been destroyed. Producer threads are joined before the
 * dispatch that is checked, so the log and the counters need no lock.
 */
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ClientCoreProxyListeners.h"
#include "client_core/CoreNotification.h"
#include "client_core/InitializationData.h"

#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "connectivity/ApiStatus.h"
#include "frontend_communication/GameViewTabId.h"
#include "fundamentals/PauseState.h"
#include "product_management/ProductOperationResult.h"
#include "product_modification/ProductOperationState.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CloudSyncContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;

// Records "<name>:<product>:<progress>" for every cloud-sync progress call and the two status
// calls; a hook runs inside each progress call.
class QueueTestListener : public GameViewManagementListener, public CoreStatusListener {
public:
    // Keeps a reference to the log, not a copy: two listeners given the same vector write into one
    // sequence, which shows their calls relative to each other. The vector must outlive the
    // listener.
    explicit QueueTestListener(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    std::function<void(const ProductId&, unsigned int)> onProgress;
    // Samples of the base class's status flags taken inside the callbacks, since a look after the
    // dispatch could not tell whether the flag was set before or after the call.
    bool initializedFlagInsideCall = false;
    bool shutDownFlagInsideCall = false;

    void onCloudSyncProgressUpdate(const ProductId& productId, unsigned int progress) override
    {
        // The entry is written before the hook runs, so a call whose hook throws is still on
        // record, and one whose hook dispatches again stands before the entries of that inner
        // dispatch.
        m_log.push_back(m_name + ":" + productId.str() + ":" + std::to_string(progress));
        if (onProgress) {
            onProgress(productId, progress);
        }
    }
    void onCloudSyncFinished(const ProductId&) override {}
    void onClientPageInitializationReady() override {}

    void onApiStatusChanged(const tolvan::connectivity::ApiStatus&) override {}
    void onInternetConnectionStateChanged(const bool&) override {}
    void onPauseStateChanged(const tolvan::fundamentals::PauseState&) override {}
    void onCoreInitialized(const InitializationData&) override
    {
        initializedFlagInsideCall = coreInitializedReceived();
        m_log.push_back(m_name + ":initialized");
    }
    void onShutdownPreparationComplete() override
    {
        shutDownFlagInsideCall = shutdownPreparationCompleteReceived();
        m_log.push_back(m_name + ":shut down");
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Implements only the product-sync interface and counts its calls.
class QueueTestProductSyncListener : public ProductSyncListener {
public:
    // One counter shared by all the callbacks, so a call that arrives through an unexpected method
    // also upsets the expected total.
    int calls = 0;

    void onPrepareProductInstallationSuccess(const std::shared_ptr<tolvan::ui::ProductPresentationData>&) override
    {
        ++calls;
    }
    void onPrepareProductInstallationFailed(const ProductId&, const OptionalDetails&, const std::string&,
                                            tolvan::product_management::ProductOperationResult) override
    {
        ++calls;
    }
    void onProductInstallSuccess(const ProductId&, const std::set<ProductId>&, const OptionalDetails&,
                                 tolvan::product_modification::ProductOperationState, unsigned long long) override
    {
        ++calls;
    }
    void onProductInstallFailed(const ProductId&, const OptionalDetails&,
                                const tolvan::product_management::ProductOperationResultWithParam&,
                                tolvan::product_modification::ProductOperationState) override
    {
        ++calls;
    }
    void onProductInstallAborted(const ProductId&, tolvan::product_modification::ProductOperationState) override
    {
        ++calls;
    }
    void onProductStateChanged(const ProductId&) override { ++calls; }
    void onSyncPhaseChange(const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>&) override { ++calls; }
    void onProductUninstallFinished(const ProductId&, const std::set<ProductId>&, const std::string&, bool) override
    {
        ++calls;
    }
    void onGameRemovedDueToRollback(const ProductId&, const std::string&) override { ++calls; }
    void onRollbackCompleteGamePreserved(const ProductId&) override { ++calls; }
    void onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest&, const OptionalDetails&,
                                                const tolvan::client_application::CommandDecisionSink&) override
    {
        ++calls;
    }
    void onProductDetailsFetchedForProductOperationNotification(tolvan::product_modification::ProductOperationState,
                                                                const ProductId&, const std::string&,
                                                                const OptionalDetails&, bool) override
    {
        ++calls;
    }
    void onProductDetailsForCloudStorageSyncResultNotification(const ProductId&, const std::string&,
                                                               const OptionalDetails&, bool) override
    {
        ++calls;
    }
    void onCloudSyncConflict(
        const std::string&, const ProductId&, tolvan::service_message_interchange::CloudSyncContext,
        const OptionalDetails&,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>&) override
    {
        ++calls;
    }
    void onCloudSyncQuotaExceeded(
        const std::string&, const ProductId&, const OptionalDetails&,
        tolvan::service_message_interchange::CloudSyncContext, tolvan::fundamentals::Optional<SecondsTimePoint>,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>&) override
    {
        ++calls;
    }
    void onCloudSyncResult(const ProductId&, tolvan::protocols::communication_service::SynchronizationModifierFlag,
                           tolvan::service_message_interchange::CloudSyncResult) override
    {
        ++calls;
    }
    void onBaseProductIdOrDetailsFetched(const tolvan::fundamentals::Optional<ProductId>&, const OptionalDetails&,
                                         tolvan::frontend_communication::GameViewTabId) override
    {
        ++calls;
    }
};

// The text is moved into the callable, so the notification owns it and can be delivered after the
// producer's string is gone. The ProductId is built only at delivery, on the dispatching thread.
CoreNotification<GameViewManagementListener> progressNotification(std::string product, unsigned int progress)
{
    return makeCoreNotification<GameViewManagementListener>(
        [product = std::move(product), progress](GameViewManagementListener* listener) {
            listener->onCloudSyncProgressUpdate(ProductId(product), progress);
        });
}

// A progress notification that holds `token` until it is destroyed.
CoreNotification<GameViewManagementListener> trackedNotification(std::string product, const std::shared_ptr<int>& token)
{
    // The captured shared_ptr adds one to the token's use count for as long as a callable lives.
    // The token's value doubles as the progress, so product "A" with a token of 1 is logged as
    // "l:A:1".
    return makeCoreNotification<GameViewManagementListener>(
        [product = std::move(product), token](GameViewManagementListener* listener) {
            listener->onCloudSyncProgressUpdate(ProductId(product), static_cast<unsigned int>(*token));
        });
}

// A queue with one recording listener, registered as the core registers the proxy.
class CoreNotificationQueueTest : public testing::Test {
protected:
    void SetUp() override { queue.addListener(listener); }

    CoreNotificationQueue queue;
    std::vector<std::string> log;
    // Declared after the log it refers to, so the log is constructed first and destroyed later
    // than the listener.
    QueueTestListener listener{"l", log};
};

TEST_F(CoreNotificationQueueTest, DeliversEveryThreadsNotificationsInOneDispatchKeepingEachThreadsOrder)
{
    std::vector<std::vector<unsigned int>> sequences(3);
    // The product id carries the producer's number, 0 to 2, and so selects the vector. The hook
    // runs inside dispatch() on the test's thread, so the vectors are touched by one thread only.
    listener.onProgress = [&sequences](const ProductId& productId, unsigned int progress) {
        sequences.at(std::stoul(productId.str())).push_back(progress);
    };

    std::vector<std::thread> producers;
    for (unsigned int thread = 0; thread < 3; ++thread) {
        producers.emplace_back([this, thread] {
            for (unsigned int sequence = 0; sequence < 1000; ++sequence) {
                queue.enqueue(progressNotification(std::to_string(thread), sequence));
            }
        });
    }
    // Joining first guarantees that all 3 x 1000 notifications are queued, so a single dispatch
    // must deliver the lot.
    for (std::thread& producer : producers) {
        producer.join();
    }
    EXPECT_TRUE(log.empty()) << "nothing is delivered before the main thread dispatches";

    queue.dispatch();
    EXPECT_EQ(log.size(), 3000U);
    for (const std::vector<unsigned int>& sequence : sequences) {
        // The size is asserted before indexing, which would otherwise run past the end if
        // notifications were lost. Only the order within a thread is checked; how the three
        // threads interleave is left open.
        ASSERT_EQ(sequence.size(), 1000U);
        for (unsigned int index = 0; index < 1000; ++index) {
            ASSERT_EQ(sequence[index], index);
        }
    }

    // A second dispatch with nothing queued since must be silent: delivery empties the queue
    // rather than replaying it.
    log.clear();
    queue.dispatch();
    EXPECT_TRUE(log.empty());
}

TEST(CoreNotificationQueue, EveryListenerHearsOneNotificationBeforeAnyHearsTheNext)
{
    CoreNotificationQueue queue;
    std::vector<std::string> log;
    QueueTestListener first("first", log);
    QueueTestListener second("second", log);
    queue.addListener(first);
    queue.addListener(second);
    // Two notifications and two listeners tell the possible orders apart: going listener by
    // listener would log first:1, first:2, second:1, second:2.
    queue.enqueue(progressNotification("1", 10));
    queue.enqueue(progressNotification("2", 20));

    queue.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"first:1:10", "second:1:10", "first:2:20", "second:2:20"}));
}

TEST_F(CoreNotificationQueueTest, AfterShutDownOnlyWhatCameBeforeAndTheShutDownNotificationsAreDelivered)
{
    const auto tokenA = std::make_shared<int>(1);
    const auto tokenB = std::make_shared<int>(2);
    const auto tokenC = std::make_shared<int>(3);
    const auto tokenD = std::make_shared<int>(4);
    // Weak pointers read the number of owners without adding to it, so a count of 1 means that
    // only the test's own token is left.
    const std::weak_ptr<int> watchA = tokenA;
    const std::weak_ptr<int> watchB = tokenB;
    const std::weak_ptr<int> watchD = tokenD;

    // A closes the queue, B is an ordinary notification and is refused, and C still gets in
    // because enqueueAndShutdown accepts notifications even after an earlier shutdown.
    queue.enqueueAndShutdown(trackedNotification("A", tokenA));
    queue.enqueue(trackedNotification("B", tokenB));
    queue.enqueueAndShutdown(trackedNotification("C", tokenC));
    EXPECT_EQ(watchB.use_count(), 1) << "B was destroyed when it was refused; only the test's reference is left";
    EXPECT_EQ(watchA.use_count(), 2) << "A waits in the queue";

    queue.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"l:A:1", "l:C:3"}));
    EXPECT_EQ(watchA.use_count(), 1) << "a delivered notification is released";

    // The closed state outlasts the dispatch: emptying the queue does not open it again for
    // ordinary notifications.
    queue.enqueue(trackedNotification("D", tokenD));
    EXPECT_EQ(watchD.use_count(), 1);
    log.clear();
    queue.dispatch();
    EXPECT_TRUE(log.empty());
}

TEST_F(CoreNotificationQueueTest, NothingIsAppendedAfterAShutDownThatRacesWithProducers)
{
    // Counts the producers that have begun, so that the shutdown is not issued before all three
    // threads are running.
    std::atomic<int> started{0};
    std::vector<std::thread> producers;
    for (unsigned int thread = 0; thread < 3; ++thread) {
        producers.emplace_back([this, &started, thread] {
            ++started;
            for (unsigned int sequence = 0; sequence < 2000; ++sequence) {
                queue.enqueue(progressNotification(std::to_string(thread), sequence));
            }
        });
    }
    // The shut-down lands while the producers are (most likely) still appending.
    while (started.load() < 3) {
        std::this_thread::yield();
    }
    // Whatever the producers add after this call is refused. How many of their 6000 notifications
    // got in earlier varies from run to run, so the test checks only what comes last.
    queue.enqueueAndShutdown(progressNotification("last", 0));
    for (std::thread& producer : producers) {
        producer.join();
    }

    queue.dispatch();
    // Asserted rather than expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "l:last:0") << "the shut-down notification is the last one ever delivered";
}

TEST_F(CoreNotificationQueueTest, ANotificationEnqueuedWhileDispatchingArrivesWithTheNextDispatch)
{
    // The hook enqueues from within a listener call, so the queue must accept that without
    // blocking. Its reply is named N', which does not match N, so the exchange ends after one
    // step.
    listener.onProgress = [this](const ProductId& productId, unsigned int) {
        if (productId.str() == "N") {
            queue.enqueue(progressNotification("N'", 1));
        }
    };
    queue.enqueue(progressNotification("N", 0));

    queue.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"l:N:0"}));
    queue.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"l:N:0", "l:N':1"}));
}

TEST(CoreNotificationQueue, ANotificationForAnInterfaceTheListenerLacksIsIgnored)
{
    CoreNotificationQueue queue;
    QueueTestProductSyncListener listener;
    queue.addListener(listener);
    // Set only if the callable runs. The listener has no GameSessionListener part, so the queue
    // must skip the callable altogether instead of running it with a null pointer.
    bool called = false;
    queue.enqueue(makeCoreNotification<GameSessionListener>([&called](GameSessionListener* session) {
        called = true;
        session->startSessionFailed(ProductId("1207"));
    }));
    // A notification the listener does understand follows the ignored one, showing that the batch
    // carries on past the mismatch.
    queue.enqueue(makeCoreNotification<ProductSyncListener>(
        [](ProductSyncListener* sync) { sync->onProductStateChanged(ProductId("1207")); }));

    EXPECT_NO_THROW(queue.dispatch());
    EXPECT_FALSE(called);
    EXPECT_EQ(listener.calls, 1);
}

// A batch that switches between interfaces reaches each listener with exactly the calls of its
// own interfaces, in arrival order; a listener call that dispatches again gets only what was
// queued since, and the outer batch goes on where it was.
TEST_F(CoreNotificationQueueTest, AMixedBatchReachesEachListenerThroughItsOwnInterfacesInOrder)
{
    QueueTestProductSyncListener sync;
    queue.addListener(sync);
    const auto token = std::make_shared<int>(7);
    // The token is captured by reference, so the hook itself adds nothing to the use count checked
    // at the end. Only product 2 triggers the nested dispatch; "inner" does not match, so there is
    // no further recursion.
    listener.onProgress = [this, &token](const ProductId& productId, unsigned int) {
        if (productId.str() == "2") {
            queue.enqueue(trackedNotification("inner", token));
            queue.dispatch();
        }
    };
    const auto stateChanged = [] {
        return makeCoreNotification<ProductSyncListener>(
            [](ProductSyncListener* target) { target->onProductStateChanged(ProductId("1207")); });
    };
    queue.enqueue(progressNotification("1", 10));
    queue.enqueue(stateChanged());
    queue.enqueue(progressNotification("2", 20));
    queue.enqueue(makeCoreNotification<CoreStatusListener>(
        [](CoreStatusListener* target) { target->onCoreInitialized(InitializationData{}); }));
    queue.enqueue(stateChanged());
    queue.enqueue(trackedNotification("3", token));

    queue.dispatch();
    // The inner entry sits directly after 2:20 because it is delivered during that call, ahead of
    // the three outer notifications still waiting. Both token users log 7, the token's value.
    EXPECT_EQ(log, (std::vector<std::string>{"l:1:10", "l:2:20", "l:inner:7", "l:initialized", "l:3:7"}));
    EXPECT_EQ(sync.calls, 2);
    // Every notification of both batches is gone with its dispatch.
    EXPECT_EQ(token.use_count(), 1);
    queue.dispatch();
    EXPECT_EQ(log.size(), 5U);
}

TEST_F(CoreNotificationQueueTest, StatusFlagsAreSetBeforeTheListenerHearsOfThem)
{
    InitializationData data;
    data.result = InitializationData::InitializationResult::Success;
    // Goes through coreInitialized, not onCoreInitialized: the former sets the flag and then calls
    // the override, which is the order under test.
    queue.enqueue(makeCoreNotification<CoreStatusListener>(
        [data](CoreStatusListener* status) { status->coreInitialized(data); }));
    queue.enqueueAndShutdown(makeCoreNotification<CoreStatusListener>(
        [](CoreStatusListener* status) { status->shutdownPreparationComplete(); }));
    // Enqueuing alone must leave the flags unset; they change with the delivery.
    EXPECT_FALSE(listener.coreInitializedReceived());
    EXPECT_FALSE(listener.shutdownPreparationCompleteReceived());

    queue.dispatch();
    EXPECT_EQ(log, (std::vector<std::string>{"l:initialized", "l:shut down"}));
    EXPECT_TRUE(listener.initializedFlagInsideCall);
    EXPECT_TRUE(listener.shutDownFlagInsideCall);
}

TEST_F(CoreNotificationQueueTest, AListenerCallThatThrowsCostsNeitherTheRestOfTheBatchNorTheShutDown)
{
    // Throws after the listener has logged the call, which is why "l:bad:2" still appears in the
    // expected log.
    listener.onProgress = [](const ProductId& productId, unsigned int) {
        if (productId.str() == "bad") {
            throw std::runtime_error("x");
        }
    };
    queue.enqueue(progressNotification("first", 1));
    queue.enqueue(progressNotification("bad", 2));
    queue.enqueueAndShutdown(makeCoreNotification<CoreStatusListener>(
        [](CoreStatusListener* status) { status->shutdownPreparationComplete(); }));

    // Created before the dispatch so that it captures the error line written when the exception is
    // caught.
    tolvan::service_library::LogCapture capture;
    EXPECT_NO_THROW(queue.dispatch());
    EXPECT_EQ(log, (std::vector<std::string>{"l:first:1", "l:bad:2", "l:shut down"}));
    int errorLinesWithX = 0;
    for (const tolvan::service_library::LogRecord& record : capture.records()) {
        if (record.priority == tolvan::service_library::Logger::PriorityError &&
            record.text.find("failed: x") != std::string::npos) {
            ++errorLinesWithX;
        }
    }
    // Exactly one: the failure is reported, with the exception's text, and not repeated for the
    // notifications after it.
    EXPECT_EQ(errorLinesWithX, 1);
}

// A listener whose action-publisher part publishes what a notification of that kind asks for.
class QueueTestPublishingListener : public virtual ListenerBase, public tolvan::communication::ActionPublisher {};

class QueueTestActionMonitor : public tolvan::communication::ActionMonitor,
                               public tolvan::communication::ActionVisitor {
public:
    int loginForms = 0;
    // The action calls back the visit overload for its own type, so only a login form action
    // reaches the counter; other types go to the inherited overloads.
    void handleAction(const tolvan::communication::Action& action) override { action.execute(*this); }
    using tolvan::communication::ActionVisitor::visit;
    void visit(const tolvan::communication::ShowLoginFormAction&) override { ++loginForms; }
};

TEST(CoreNotificationQueue, AnActionNotificationIsPublishedFromTheMainThread)
{
    auto& registry = tolvan::communication::ClientMonitorRegistry::Instance();
    // The registry is shared by the whole process. Servicing it before the monitor exists keeps
    // actions left pending by earlier tests out of the count.
    registry.serviceCalls();
    CoreNotificationQueue queue;
    QueueTestPublishingListener listener;
    queue.addListener(listener);
    QueueTestActionMonitor monitor;
    std::thread producer([&queue] {
        // Only the enqueue happens on the producer thread; publishAction runs later, inside
        // dispatch() on the test's thread.
        queue.enqueue(makeCoreNotification<tolvan::communication::ActionPublisher>(
            [](tolvan::communication::ActionPublisher* publisher) {
                publisher->publishAction<tolvan::communication::ShowLoginFormAction>(
                    tolvan::fundamentals::Optional<tolvan::fundamentals::GameReleaseKey>());
            }));
    });
    producer.join();

    queue.dispatch();
    EXPECT_EQ(monitor.loginForms, 0) << "the action is queued in the registry, not delivered by the dispatch";
    // The second stage: servicing the registry hands the published action to the monitor.
    registry.serviceCalls();
    EXPECT_EQ(monitor.loginForms, 1);
}

}  // namespace
}  // namespace TolvanClient
