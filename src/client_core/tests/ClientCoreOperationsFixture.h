/*
 * Runs product operations against real executors, a real job queue and a scripted store, and
 * records what comes out so a test can assert on it. Work left in the executors moves only while
 * the test thread pumps: a round runs both executors' consumers, then dispatches the notification
 * queue to the recording listener, then tests the awaited condition. Job events take another path,
 * from the queue through a forwarder, which passes results to the current operations object and
 * the jobs' own notifications to that same notification queue. The fixture creates an operations
 * object in its constructor, while the job queue exists only once a test starts it. Process-wide
 * singletons are cleared before and after a test, and teardown releases blocked tasks before it
 * stops anything.
 */
#pragma once

#include "client_application/CommandDecision.h"
#include "client_application/ExternalEvents.h"
#include "client_core/ClientCoreProductOperations.h"
#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/ExtrasDownloadListener.h"
#include "client_core/JobQueueListener.h"
#include "client_core/ProductDataListener.h"
#include "client_core/ProductSyncListener.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/tasks/InstallationDataProvider.h"
#include "client_core/tests/ProductJobsFixture.h"
#include "connectivity/ApiStatus.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "scheduling/JobStateMonitor.h"
#include "scheduling/JobType.h"
#include "scheduling/OperationExecutor.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "sql_fundamentals/Product.h"
#include "ui/ProductSyncRequest.h"
#include "user_library/ProductOperationResultStorage.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include "ClientCoreTestSupport.h"

#include <Poco/Delegate.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient::core_operations_test {

using tolvan::fundamentals::ProductId;

// The proxy as the core's notifications reach it on the test thread: each call recorded as
// "<call>:<product>", with the arguments the tests look at.
class RecordingCoreListener : public ProductSyncListener,
                              public ProductDataListener,
                              public ExtrasDownloadListener,
                              public JobQueueListener {
public:
    // Replaces the previous list instead of adding to it, so listedJob sees the jobs of the latest
    // notification and a job that has since left the queue is no longer found.
    void
    onJobQueueStateChanged(const std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>& jobs) override
    {
        lastJobs = jobs;
    }
    void onDownloadSpeedUpdate(const tolvan::http::BytesPerSecond&, bool) override {}
    // The job of the type and product in the latest list, or null.
    std::shared_ptr<tolvan::scheduling::JobPresentationData> listedJob(tolvan::scheduling::JobType type,
                                                                       const std::string& productId) const
    {
        // Type and product must both match. If several jobs qualify, the first in list order is
        // returned.
        for (const auto& job : lastJobs) {
            if (job->classification.jobType() == type && job->classification.productId() == ProductId(productId)) {
                return job;
            }
        }
        return nullptr;
    }

    // Recorded as the bare word, without a product, because the presentation data is ignored. A
    // test counts "prepareSuccess" for whichever product it was.
    void onPrepareProductInstallationSuccess(const std::shared_ptr<tolvan::ui::ProductPresentationData>&) override
    {
        calls.push_back("prepareSuccess");
    }
    // Leaves lastDetails and lastResult as they were, so after a failed preparation they still
    // hold what an earlier call put there.
    void onPrepareProductInstallationFailed(const ProductId& productId, const OptionalDetails&, const std::string&,
                                            tolvan::product_management::ProductOperationResult) override
    {
        calls.push_back("prepareFailed:" + productId.str());
    }
    // Overwrites the DLCs and details but leaves lastResult alone: after a failure followed by a
    // success, lastResult still holds the failure's result.
    void onProductInstallSuccess(const ProductId& productId, const std::set<ProductId>& dlcs,
                                 const OptionalDetails& details, tolvan::product_modification::ProductOperationState,
                                 unsigned long long) override
    {
        calls.push_back("installSuccess:" + productId.str());
        lastDlcs = dlcs;
        lastDetails = details;
    }
    // The one place that sets lastResult. The result's extra parameter is dropped and only the
    // plain operation result is kept.
    void onProductInstallFailed(const ProductId& productId, const OptionalDetails& details,
                                const tolvan::product_management::ProductOperationResultWithParam& result,
                                tolvan::product_modification::ProductOperationState) override
    {
        calls.push_back("installFailed:" + productId.str());
        lastDetails = details;
        lastResult = result.result;
    }
    void onProductInstallAborted(const ProductId& productId,
                                 tolvan::product_modification::ProductOperationState) override
    {
        calls.push_back("installAborted:" + productId.str());
    }
    void onProductStateChanged(const ProductId& productId) override { calls.push_back("state:" + productId.str()); }
    void onSyncPhaseChange(const std::pair<ProductId, tolvan::scheduling::ProductOperationPhase>&) override {}
    // The title and outcome become part of the entry, so a successful uninstall of 1207 titled Foo
    // reads "uninstallFinished:1207:Foo:true". The DLCs go to lastDlcs, the same field an install
    // success writes.
    void onProductUninstallFinished(const ProductId& productId, const std::set<ProductId>& dlcs,
                                    const std::string& title, bool success) override
    {
        calls.push_back("uninstallFinished:" + productId.str() + ":" + title + ":" + (success ? "true" : "false"));
        lastDlcs = dlcs;
    }
    void onGameRemovedDueToRollback(const ProductId&, const std::string&) override {}
    void onRollbackCompleteGamePreserved(const ProductId&) override {}
    // Nothing is decided here. The request and its decision sink are stored at the same index of
    // their lists, so requests[0] belongs to decisions[0], and a test plays the proxy's part by
    // using the stored sink.
    void
    onProductDetailsFetchedForInstallation(const tolvan::ui::ProductSyncRequest& request,
                                           const OptionalDetails& details,
                                           const tolvan::client_application::CommandDecisionSink& decision) override
    {
        calls.push_back("detailsForInstallation:" + request.productId().str());
        requests.push_back(request);
        lastDetails = details;
        // Where the proxy would decide the command once the job is stored.
        decisions.push_back(decision);
    }
    void onProductDetailsFetchedForProductOperationNotification(tolvan::product_modification::ProductOperationState,
                                                                const ProductId&, const std::string&,
                                                                const OptionalDetails&, bool) override
    {
    }
    void onProductDetailsForCloudStorageSyncResultNotification(const ProductId&, const std::string&,
                                                               const OptionalDetails&, bool) override
    {
    }
    void onCloudSyncConflict(
        const std::string&, const ProductId&, tolvan::service_message_interchange::CloudSyncContext,
        const OptionalDetails&,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>&) override
    {
    }
    void onCloudSyncQuotaExceeded(
        const std::string&, const ProductId&, const OptionalDetails&,
        tolvan::service_message_interchange::CloudSyncContext, tolvan::fundamentals::Optional<SecondsTimePoint>,
        const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>&) override
    {
    }
    void onCloudSyncResult(const ProductId&, tolvan::protocols::communication_service::SynchronizationModifierFlag,
                           tolvan::service_message_interchange::CloudSyncResult) override
    {
    }
    void onBaseProductIdOrDetailsFetched(const tolvan::fundamentals::Optional<ProductId>&, const OptionalDetails&,
                                         tolvan::frontend_communication::GameViewTabId) override
    {
    }

    // The flag is appended to the entry, for example "detailsFetched:1207:true", so a count has to
    // name the flag as well as the product.
    void onProductDetailsFetched(const tolvan::website_data_legacy::ProductDetails& details, bool flag) override
    {
        calls.push_back("detailsFetched:" + details.productId.str() + (flag ? ":true" : ":false"));
        lastDetails = details;
    }
    void onProductDetailsFetchedForOverlay(const std::deque<tolvan::website_data_legacy::ProductDetails>&,
                                           unsigned int) override
    {
    }
    void onProductDetailsFetchedForOverlayInit(const ProductId&, const OptionalDetails&, bool,
                                               const std::string&) override
    {
    }
    void onBuildsListFetched(const tolvan::content_system::BuildsList&) override { calls.push_back("buildsList"); }
    void onProductConfigurationStored(const tolvan::product_management::ProductConfiguration&) override
    {
        calls.push_back("configurationStored");
    }
    // Names the game and the extra instead of a product id. The result is not recorded, so this
    // entry alone does not tell success from failure.
    void onExtraDownloadResult(const std::string& gameName, const std::string& extraName,
                               tolvan::product_management::ProductOperationResult) override
    {
        calls.push_back("extra:" + gameName + ":" + extraName);
    }

    // Compares whole entries, not prefixes: with "state:1207" and "state:12070" recorded,
    // count("state:1207") gives 1. Entries with a title or flag at the end must be given in full.
    int count(const std::string& call) const
    {
        int found = 0;
        for (const auto& made : calls) {
            found += made == call ? 1 : 0;
        }
        return found;
    }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>> lastJobs;
    std::vector<tolvan::ui::ProductSyncRequest> requests;
    std::vector<tolvan::client_application::CommandDecisionSink> decisions;
    // Shared by install success and uninstall finished; whichever came last wins.
    std::set<ProductId> lastDlcs;
    OptionalDetails lastDetails;
    // Empty until the first failed installation.
    tolvan::fundamentals::Optional<tolvan::product_management::ProductOperationResult> lastResult;
};

// What the core does with the queue's job events: the results go to the product operations, the
// jobs' own notifications to the core's queue.
class ForwardingJobEvents : public JobEventHandler {
public:
    // Takes a reference to the fixture's pointer, not the pointer's value. The fixture can
    // therefore build a new operations object and later job events reach it without a new
    // forwarder. The pointer is used without a null check, so it must be set before events arrive.
    ForwardingJobEvents(ClientCoreProductOperations*& operations, CoreNotificationQueue& notifications)
        : m_operations(operations), m_notifications(notifications)
    {
    }
    // The event is a function, not data: called with this object, it picks the handler to run and
    // supplies its arguments. The unused first parameter is the sender that Poco passes to a
    // delegate.
    void handleJobEvent(const void*, std::function<void(JobEventHandler*)>& event) { event(this); }
    void handleExtrasDownloadResult(const std::string& gameName, const std::string& downloadTitle,
                                    tolvan::product_management::ProductOperationResult result) override
    {
        m_operations->handleExtrasDownloadResult(gameName, downloadTitle, result);
    }
    void fetchGameViewInformation(const ProductId&, const tolvan::fundamentals::language::Language&, bool, bool,
                                  bool) override
    {
    }
    void handleInstallResult(const JobResult<ProductId>& result) override { m_operations->handleInstallResult(result); }
    void handleUpdateResult(const JobResult<ProductId>& result) override { m_operations->handleUpdateResult(result); }
    // Only queues the notification. The listener hears of it at the next dispatch, not while the
    // job event is being handled.
    void handleNotificationFromJob(CoreNotificationBase notification) override
    {
        m_notifications.enqueue(std::move(notification));
    }
    void
    handleProductConfigurationStored(const tolvan::product_management::ProductConfiguration& configuration) override
    {
        m_operations->handleProductConfigurationStored(configuration);
    }

private:
    ClientCoreProductOperations*& m_operations;
    CoreNotificationQueue& m_notifications;
};

// The job world of the product jobs with the core's product operations over it: real executors
// polled by the test thread, the real installation-data cache, the notification queue dispatched to
// the recording listener, and the single checks recorded.
class CoreOperationsTest : public product_jobs_test::ProductJobsTest {
protected:
    CoreOperationsTest()
    {
        static_cast<void>(tolvan::scheduling::JobStateMonitor::Instance());
        // The monitor is a singleton that outlives a test. Handing it an empty job list keeps jobs
        // of an earlier test from showing up in this one.
        tolvan::scheduling::JobStateMonitor::Instance().handleAction(tolvan::scheduling::JobQueueStateChanged({}));
        // Stored results are process-wide too. Only those of product 1207 are removed; a test that
        // relies on another id having no results must clear them itself.
        tolvan::user_library::ProductOperationResultStorage::Instance().removeResultsForGame(
            tolvan::fundamentals::GameReleaseKey(ProductId("1207")));
        // Registered with the notification queue once, so rebuilding the operations object needs
        // no second registration.
        notifications.addListener(listener);
        makeOperations(false);
    }

    // The teardown has to happen here and not in the base class, because by the time the base
    // destructor runs the forwarder, executors and gates of this class are gone.
    ~CoreOperationsTest() override
    {
        // Gates are opened first. A blocker task holds its sub-system until its gate is released,
        // so stopping the sub-systems before that would wait on a task that cannot end.
        if (blocker) {
            blocker->release();
        }
        releaseUninstaller();
        releaseShortTasks();
        // Null when the test did not start a queue.
        if (queue) {
            queue->stop();
        }
        stopSubSystems();
        if (queue) {
            // Poco removes a delegate by comparing target and method, so this must name the same
            // pair as startCoreQueue. It is detached before the queue is destroyed and while the
            // forwarder still exists.
            queue->jobEvent -= Poco::delegate(&forwarder, &ForwardingJobEvents::handleJobEvent);
            queue.reset();
        }
        fetcher.shutdown();
        runner.shutdown();
        tolvan::scheduling::JobStateMonitor::Instance().handleAction(tolvan::scheduling::JobQueueStateChanged({}));
    }

    // Also called by tests that want single-game mode or other time bounds: set the bounds first,
    // then call this, which hands them over. Call it while no job event can arrive, since the
    // forwarder follows `operations`, which is updated only at the end.
    void makeOperations(bool singleGameMode)
    {
        // The old object goes before the new one is built, so two never work on the same executors
        // and notification queue at once.
        m_operationsObject.reset();
        m_operationsObject = std::make_unique<ClientCoreProductOperations>(ClientCoreProductOperations::Services{
            notifications, fetcher, runner, sender, controller, synchronizer, installationData,
            tolvan::fundamentals::SingleGameMode{singleGameMode},
            [this]() -> JobQueue* {
                // The queue is looked up on demand because it is created after the operations.
                // Before startCoreQueue the answer is null. The counter lets a test see whether
                // the queue was asked for at all.
                ++queueAsked;
                return queue.get();
            },
            [this](const std::string& requester, const ProductId& productId,
                   tolvan::product_management::UpdateCheckMode mode) {
                // Guarded because a check may be requested off the test thread. The mode is
                // written as its enum number: requester "a", product 1207 and a mode of value 1
                // give "a|1207|1".
                const std::lock_guard lock(m_checksMutex);
                checks.push_back(requester + "|" + productId.str() + "|" + std::to_string(static_cast<int>(mode)));
            },
            [] { return std::make_unique<tolvan::service_message_interchange::ClientServiceInterface>(); },
            [this](const tolvan::fundamentals::GameReleaseKey& key) {
                // Installs and updates share one list, so the order in which they finished
                // relative to each other is kept, with the prefix telling them apart.
                const std::lock_guard lock(m_checksMutex);
                finishedJobs.push_back("install " + key.str());
            },
            [this](const tolvan::fundamentals::GameReleaseKey& key) {
                const std::lock_guard lock(m_checksMutex);
                finishedJobs.push_back("update " + key.str());
            },
            [] { return tolvan::connectivity::ApiStatus::Online; },
            [this](const ProductId& productId, tolvan::frontend_communication::LoginTypes) {
                // Keeps the product only; the login type is not recorded.
                screens.push_back(productId.str());
            },
            joinedInstallAnswerBound, stalledInstallAnswerBound, uninstallStopBound});
        operations = m_operationsObject.get();
    }

    // The queue is not started by the constructor, so a test can prepare the database and store
    // answers first, or run without a queue.
    JobQueue& startCoreQueue()
    {
        queue = std::make_unique<JobQueue>(controller, factory, sender, synchronizer);
        // Attached before start, so events raised as soon as the queue runs already reach the
        // forwarder.
        queue->jobEvent += Poco::delegate(&forwarder, &ForwardingJobEvents::handleJobEvent);
        queue->start(false);
        return *queue;
    }

    // Runs the executors' consumers and dispatches the notifications on the test thread, as the
    // core's service step does, until `wanted` holds; false when it did not within two minutes.
    bool pumpUntil(const std::function<bool()>& wanted)
    {
        // A steady clock, so a change of the system time neither shortens nor prolongs the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            fetcher.runConsumers(std::chrono::milliseconds(10));
            runner.runConsumers(std::chrono::milliseconds(10));
            // Dispatched after the consumers, so notifications they have just queued are delivered
            // in the same round.
            notifications.dispatch();
            // Checked after the round's work, so the condition sees its effects. Even a condition
            // that already holds on entry gets one round of pumping first.
            if (wanted()) {
                return true;
            }
            // Nothing in this class signals the condition variable, so this is a pause of about 5
            // ms between polls. An early wake-up does no harm, as the loop simply polls again.
            std::unique_lock lock(m_idleMutex);
            m_idle.wait_for(lock, std::chrono::milliseconds(5));
        }
        return false;
    }

    // Until both executors have nothing left and what they queued is dispatched.
    bool pumpUntilIdle()
    {
        // If a dispatched notification gives an executor new work, that executor is not empty and
        // pumping goes on. Jobs in the queue and tasks in the sub-systems are not considered; wait
        // for those with pumpUntil and a condition of their own.
        return pumpUntil([this] { return fetcher.empty() && runner.empty(); });
    }

    // Returns a copy made under the lock, so a test can inspect it while other threads go on
    // recording.
    std::vector<std::string> recordedChecks() const
    {
        const std::lock_guard lock(m_checksMutex);
        return checks;
    }
    std::vector<std::string> recordedFinishedJobs() const
    {
        const std::lock_guard lock(m_checksMutex);
        return finishedJobs;
    }

    // Read from the preferences at each call, so cached details stored after a language change
    // carry the new language.
    static tolvan::fundamentals::language::Language clientLanguage()
    {
        return tolvan::preferences::Preferences::Instance().language();
    }

    // The store's answer for the product: a game titled by `title` that lists the DLCs.
    static std::string storeAnswer(const std::string& id, const std::string& title, const std::string& type = "game",
                                   const std::vector<std::string>& dlcs = {})
    {
        // DLC ids are joined with commas: {"11", "12"} gives {"id": 11}, {"id": 12}, and no DLCs
        // leave an empty array. Ids are written without quotes and must be numbers. The title is
        // not escaped, so a quote or backslash in it would break the JSON.
        std::string products;
        for (const auto& dlc : dlcs) {
            products += (products.empty() ? "" : ", ") + std::string(R"({"id": )") + dlc + "}";
        }
        return R"({"id": )" + id + R"(, "title": ")" + title + R"(", "game_type": ")" + type +
               R"(", "links": {"store": "/game/)" + id + R"("}, "images": {"icon": "//images.example/)" + id +
               R"(.png"}, "dlcs": {"products": [)" + products + "]}}";
    }

    // Status and body are captured by value because the handler runs when a request comes in, long
    // after the arguments are gone.
    void answerDetails(const std::string& id, int status, const std::string& body)
    {
        cdn.contentService().on("/products/" + id, [status, body](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(status, body);
        });
    }

    // Counts over everything the service has recorded so far. The path must match exactly, so a
    // request for 12070 does not count for 1207. To measure one step, compare the numbers before
    // and after it.
    std::size_t detailsRequests(const std::string& id)
    {
        std::size_t found = 0;
        for (const auto& request : cdn.contentService().requests()) {
            found += request.path == "/products/" + id ? 1 : 0;
        }
        return found;
    }

    // The details are stamped with the current time and carry only the title; the other fields
    // keep their defaults.
    void storeCachedDetails(const std::string& id, const std::string& title)
    {
        tolvan::website_data_legacy::ProductDetails details(ProductId(id), clientLanguage(),
                                                            std::chrono::system_clock::now());
        details.title = title;
        session() << details;
        refreshDatabase();
    }

    // Stores a name without product details, for cases where a title is known but no details are
    // cached.
    void storeProductName(const std::string& id, const std::string& name)
    {
        session() << tolvan::sql_fundamentals::Product(ProductId(id), name, tolvan::fundamentals::nullOpt);
        refreshDatabase();
    }

    // Stores the product as installed (build 5117, English) in the folder, in the given states.
    void storeInstalled(const std::string& id, std::set<ProductId> dlcs = {},
                        tolvan::product_modification::ProductInstallationState installation =
                            tolvan::product_modification::ProductInstallationState::Installed)
    {
        // Each product gets its own folder under the test folder, such as game1207, so several can
        // be installed in one test.
        core_test::storeInstalledProduct(session(), id, (m_folder / ("game" + id)).string(), std::move(dlcs),
                                         installation);
        refreshDatabase();
    }

    // The decision of an `uninstallStart` or `uninstallComplete` handed over for the game.
    tolvan::client_application::CommandDecision externalCommand(const std::string& id,
                                                                tolvan::client_application::ExternalCommand::Type type)
    {
        // The sink writes to this local by reference, so the helper suits only commands decided
        // before handleExternalCommand returns. An install, decided later by the store's answers,
        // needs a sink that outlives the call. If no decision was made, the default one is
        // returned.
        tolvan::client_application::CommandDecision decided;
        operations->handleExternalCommand(
            {ProductId(id), type},
            tolvan::client_application::CommandDecisionSink(
                [&decided](const tolvan::client_application::CommandDecision& decision) { decided = decision; },
                tolvan::client_application::CommandDecision{}));
        return decided;
    }

    // Keeps the uninstaller busy until the test releases it.
    void blockUninstaller() { block(tolvan::scheduling::SubSystemId::uninstaller, m_uninstallerGate); }
    // Does nothing when the uninstaller was not blocked. The gate is kept after release, so the
    // destructor releases it a second time if the test already did.
    void releaseUninstaller()
    {
        if (m_uninstallerGate) {
            m_uninstallerGate->release();
        }
    }
    // Keeps the short tasks (a cut-short job's clean-up among them) waiting until the test releases
    // them.
    void blockShortTasks() { block(tolvan::scheduling::SubSystemId::shortTasks, m_shortTasksGate); }
    void releaseShortTasks()
    {
        if (m_shortTasksGate) {
            m_shortTasksGate->release();
        }
    }

    // The blocker of a sub-system other than the installer.
    class SubSystemBlockerTask : public product_jobs_test::InstallerBlockerTask {
    public:
        // Waiting on the gate is inherited from the installer's blocker; only the sub-system it
        // occupies and its name differ.
        SubSystemBlockerTask(std::shared_ptr<product_jobs_test::InstallerGate> gate, tolvan::scheduling::SubSystemId id)
            : InstallerBlockerTask(std::move(gate)), m_id(id)
        {
        }
        tolvan::scheduling::SubSystemId subSystemId() const override { return m_id; }
        // The number in the name keeps blockers of different sub-systems apart.
        std::string idString() const override
        {
            return "SubSystemBlockerTask " + std::to_string(static_cast<int>(m_id));
        }

    private:
        tolvan::scheduling::SubSystemId m_id;
    };

    // Returns void because the ASSERT macros need it; a failed one leaves this helper but not the
    // calling test. Only the latest gate is kept, so release a sub-system before blocking it
    // again.
    void block(tolvan::scheduling::SubSystemId id, std::shared_ptr<product_jobs_test::InstallerGate>& gate)
    {
        // Stored in the fixture's member before the task is pushed, so the destructor can open the
        // gate even if an assertion below fails.
        gate = std::make_shared<product_jobs_test::InstallerGate>();
        ASSERT_EQ(controller.pushUniqueTask(
                      Poco::AutoPtr<tolvan::scheduling::ClientTask>(new SubSystemBlockerTask(gate, id))),
                  tolvan::scheduling::ETaskSchedulingResult::ScheduledOK);
        // Waits for the blocker to be running, not merely scheduled, so the sub-system is already
        // occupied when the test pushes its next task.
        ASSERT_TRUE(gate->waitUntilRunning());
    }

    // The queue, executors and installation data are declared before the operations object that
    // uses them, so they are destroyed after it. Keep that order.
    CoreNotificationQueue notifications;
    RecordingCoreListener listener;
    tolvan::scheduling::OperationExecutor fetcher{"Product details fetcher", 1};
    tolvan::scheduling::OperationExecutor runner{"Generic runner", 10};
    InstallationDataProvider installationData{sender, std::make_shared<InstallationDataStoragable>()};
    // Does not own the object; m_operationsObject does. Tests should use this pointer afresh after
    // makeOperations, as the old address is no longer valid.
    ClientCoreProductOperations* operations = nullptr;
    ForwardingJobEvents forwarder{operations, notifications};
    int queueAsked = 0;
    // Long: a joined install command hears the first one's decision however slow the machine is.
    std::chrono::milliseconds joinedInstallAnswerBound = std::chrono::hours(1);
    // Long: an install command is decided by the store's answers however slow the machine is.
    std::chrono::milliseconds stalledInstallAnswerBound = std::chrono::hours(1);
    // Long: what the page's uninstall stops lets the game go however slow the machine is.
    std::chrono::milliseconds uninstallStopBound = std::chrono::hours(1);
    // This list and finishedJobs are written under m_checksMutex. While work may still be running,
    // read them through recordedChecks and recordedFinishedJobs.
    std::vector<std::string> checks;
    std::vector<std::string> finishedJobs;
    std::vector<std::string> screens;

private:
    std::unique_ptr<ClientCoreProductOperations> m_operationsObject;
    std::shared_ptr<product_jobs_test::InstallerGate> m_uninstallerGate;
    std::shared_ptr<product_jobs_test::InstallerGate> m_shortTasksGate;
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_checksMutex;
    std::mutex m_idleMutex;
    std::condition_variable m_idle;
};

}  // namespace TolvanClient::core_operations_test
