/*
 * Carries the core from its first initialisation reports to its shut-down, mostly by reacting to
 * events and handing the work to its subsystems. Database results are stored as they arrive and go
 * out in one notification when initialisation ends. Loaded products create the job queue and a
 * page load starts it; either may come first, so both paths lead to startJobQueue(), which then
 * picks up product checks and uninstalls left in the database. Until the queue exists, requests to
 * change it only log a warning. Shut-down first asks the parts to stop, and is reported complete
 * once the subsystems' own event arrives.
 */
#include "client_core/ClientCore.h"

#include "client_core/ClientCoreGames.h"
#include "client_core/ClientCoreProductOperations.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreRules.h"
#include "client_core/ProductChecker.h"
#include "client_core/internals/CorePause.h"
#include "client_core/internals/CoreStatusReports.h"
#include "client_core/jobs/JobQueue.h"
#include "client_core/tasks/FixDirectoryPrivilegesTask.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/Action.h"
#include "communication/Actions.h"
#include "content_system/QovDiskSizeImportScheduler.h"
#include "controls/InstallationScreenHandler.h"
#include "fundamentals/PauseReason.h"
#include "fundamentals/PauseState.h"
#include "http/RequestSender.h"
#include "preferences/Preferences.h"
#include "product_management/GameFileWriters.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "user_library/GamePieceCacheManager.h"
#include "user_library/TolvanLibrary.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <QMetaObject>

#include <exception>
#include <string>
#include <utility>

// The core's life after its constructor: the initialisation reports, the job queue's start, the
// service-call step, pause and connectivity, the forwarding operations and the two-phase shut-down.
namespace TolvanClient {

using tolvan::service_library::Logger;

// Replaces the whole stored map, so a second call drops the first one's results.
// handleCoreInitialized() copies the map under the same mutex, so only results that arrive before
// it runs reach its notification.
void ClientCore::handlePlatformDbInitializationResult(
    const std::unordered_map<tolvan::fundamentals::SupportedPlatform, tolvan::sql_fundamentals::DbInitializationResult>&
        results)
{
    const std::lock_guard lock(m_platformResultsMutex);
    m_platformDatabaseResults = results;
}

void ClientCore::handleMainDatabaseSetAside(const tolvan::product_storage::tolvan_db::TolvanDbSetAside& setAside)
{
    Logger::Info("The main database was set aside as '{}'; the window tells the user once it is shown.", setAside.path);
    const std::lock_guard lock(m_platformResultsMutex);
    m_mainDatabaseSetAside = setAside;
}

void ClientCore::handleProductsLoadedFromIndex(const Poco::EventArgs& /*args*/)
{
    JobQueue& queue = m_jobQueue.create(m_subSystemController, m_jobFactory, m_requestSender,
                                        m_cloudSavesSynchronizer->synchronizer());
    // The queue must be created before this line, as the subscription is made on the new object.
    // From here its events reach handleJobEvent().
    queue.jobEvent += Poco::delegate(this, &ClientCore::handleJobEvent);
    if (tolvan::preferences::Preferences::Instance().fixDirectoryPrivilegesAtStartup()) {
        Poco::AutoPtr<FixDirectoryPrivilegesTask> task(new FixDirectoryPrivilegesTask());
        m_subSystemController.pushUniqueTask(task);
    }
    // The client's page came first (a busy machine loads the products slowly): the queue starts
    // now, on the main thread as a page load starts it, and only once whichever comes first.
    if (m_jobQueue.pageLoadSeen()) {
        Logger::Info("The client's page loaded before the job queue was made: the queue starts now.");
        // The queued connection posts the call to the event loop of the thread this object lives
        // in, so the start runs there later and not inside this handler. Qt drops the call if the
        // object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { startJobQueue(); }, Qt::QueuedConnection);
    }
}

void ClientCore::handleCoreInitialized(const InitializationData::InitializationResult& result)
{
    InitializationData data;
    data.result = result;
    data.apiStatus = m_apiStatus.load();
    {
        // The lock covers just the two copies and is released before the notification is built
        // from them, so no other code runs while it is held.
        const std::lock_guard lock(m_platformResultsMutex);
        data.platformDatabaseResults = m_platformDatabaseResults;
        data.mainDatabaseSetAside = m_mainDatabaseSetAside;
    }
    // A failed initialisation leaves the pending flag as it was; requestShutdown() clears it
    // again.
    if (result == InitializationData::InitializationResult::Success) {
        m_gamePieceCacheStartPending = true;
    }
    core_status::reportCoreInitialized(m_notificationQueue, std::move(data));
}

// The event carries a function instead of data: the queue's side decides which JobEventHandler
// method to call, and the core only supplies itself as the target.
void ClientCore::handleJobEvent(const void* /*sender*/, std::function<void(JobEventHandler*)>& call)
{
    call(this);
}

void ClientCore::handleNotificationFromJob(CoreNotificationBase notification)
{
    m_notificationQueue.enqueue(std::move(notification));
}

// Both the checks at the queue's start and any other caller go through here, so a function set in
// m_parts replaces the product checker for all of them.
void ClientCore::runSingleCheck(const std::string& reason, const tolvan::fundamentals::ProductId& productId,
                                tolvan::product_management::UpdateCheckMode mode)
{
    if (m_parts.singleCheck) {
        m_parts.singleCheck(reason, productId, mode);
    } else {
        m_productChecker->singleCheck(reason, productId, mode);
    }
}

void ClientCore::handleContentPageLoaded()
{
    // The flag is set before the start is tried, and the signal follows whether or not the queue
    // started: startJobQueue() may return early, for instance when the database can't be read.
    m_pageContentLoaded = true;
    startJobQueue();
    emit pageContentLoaded();
}

void ClientCore::startJobQueue()
{
    // Worked out at the moment of the start, from the sign-in state and the last stored API
    // status, so a status that arrives later doesn't change whether stored jobs are cleared.
    const bool clear = core_rules::clearsStoredJobsAtStart(m_requestSender.hasSignInEnded(), m_apiStatus.load());
    if (!m_jobQueue.startOnFirstPageLoad(static_cast<bool>(m_abortSignal), clear)) {
        return;
    }
    // Declared outside the try block so that the results outlive the database object, which is
    // destroyed at the block's end, before any check or uninstall is scheduled.
    std::vector<core_rules::StoredStateCheck> checks;
    std::vector<std::string> uninstalls;
    try {
        tolvan::product_storage::tolvan_db::TolvanDb db("ClientCore::initializeAndStartJobQueue");
        checks = core_rules::storedStateChecks(db.session());
        uninstalls = core_rules::uninstallsLeftUnderWay(db.session());
    } catch (const std::exception& error) {
        Logger::Error("The stored product states could not be read at the job queue's start: {}", error.what());
        // The queue has already started by now and keeps running; only the follow-up is given up.
        // If the second read throws, the checks already read are dropped too.
        return;
    }
    for (const auto& check : checks) {
        runSingleCheck(check.reason, tolvan::fundamentals::ProductId(check.productId),
                       tolvan::product_management::UpdateCheckMode::ForceUpdate);
    }
    // An uninstall that was said to run is carried out now, not left for a launch's check; the
    // saved games stay, as nobody asked again whether they go.
    for (const auto& product : uninstalls) {
        // The check of the stored states above may have found the mark first and scheduled it:
        // that uninstall holds the game, and it is the one that runs.
        if (tolvan::product_management::GameFileWriters::Instance()
                .writer(tolvan::fundamentals::ProductId(product))
                .valueOr(tolvan::product_management::GameFileWriter::Install) ==
            tolvan::product_management::GameFileWriter::Uninstall) {
            Logger::Info("Product {} was being uninstalled when the client stopped: its uninstall is under way.",
                         product);
            continue;
        }
        Logger::Info("Product {} was being uninstalled when the client stopped: its uninstall goes on.", product);
        m_productOperations->scheduleUninstallProduct(tolvan::fundamentals::ProductId(product), false, false);
    }
}

void ClientCore::handlePauseRequest(const tolvan::fundamentals::PauseReason& reason)
{
    core_pause::pause(m_subSystemController, reason);
}

void ClientCore::handleUnpauseRequest(const tolvan::fundamentals::PauseReason& reason)
{
    core_pause::unpause(m_subSystemController, reason);
}

void ClientCore::handleApiStatusResult(const tolvan::connectivity::ApiStatus& status)
{
    // Stored before the cache manager is called, and for every status, as the initialisation
    // report and the queue's start read it. Only Online goes on to start or update the cache, and
    // only if its manager exists.
    m_apiStatus.store(status);
    if (status == tolvan::connectivity::ApiStatus::Online && m_gamePieceCacheManager) {
        m_gamePieceCacheManager->startOrUpdate();
    }
}

void ClientCore::schedulePeriodicProductCheckIfNotBusy()
{
    // Every outcome other than CheckAllProducts ends the call without a check; nothing is put off
    // for later here.
    if (m_jobQueue.periodicCheckOutcome(m_subSystemController) != core_rules::PeriodicCheckOutcome::CheckAllProducts) {
        return;
    }
    if (m_parts.allProductsCheck) {
        m_parts.allProductsCheck();
    } else {
        m_productChecker->allProductsCheck();
    }
}

namespace {
// The queue operations the proxy may ask for before the queue exists: the step is skipped.
JobQueue* coreQueueOrWarn(JobQueue* queue, const char* operation)
{
    // A null pointer is passed back after the warning, so callers can test and use the queue in a
    // single if statement.
    if (queue == nullptr) {
        Logger::Warning("{}: the job queue does not exist yet, so the queue step is skipped.", operation);
    }
    return queue;
}
}  // namespace

void ClientCore::handleJobRemovalRequested(const unsigned int& jobId)
{
    if (auto* queue = coreQueueOrWarn(m_jobQueue.get(), "handleJobRemovalRequested")) {
        queue->removeJobAsync(jobId);
    }
}

void ClientCore::handleJobReordering(const std::vector<unsigned int>& jobIds)
{
    if (auto* queue = coreQueueOrWarn(m_jobQueue.get(), "handleJobReordering")) {
        queue->reorderJobsAsync(jobIds);
    }
}

void ClientCore::clearDownloadsList()
{
    if (auto* queue = coreQueueOrWarn(m_jobQueue.get(), "clearDownloadsList")) {
        queue->removeFinishedJobsAsync();
    }
}

void ClientCore::signOut()
{
    if (auto* queue = coreQueueOrWarn(m_jobQueue.get(), "signOut")) {
        queue->removeAllScheduledJobsAsync();
    }
}

bool ClientCore::isSignedIn() const
{
    return m_requestSender.isSignedIn();
}

void ClientCore::setAnonymousMode(bool anonymous)
{
    m_subSystemController.setAnonymousMode(anonymous);
}

bool ClientCore::isJobQueueInitialized() const
{
    return m_jobQueue.exists();
}

bool ClientCore::isGamePieceCacheManagerStartedForTesting() const
{
    // Without a manager the answer is false, the same as for one that hasn't started.
    return m_gamePieceCacheManager && m_gamePieceCacheManager->isStarted();
}

void ClientCore::scheduleRefreshGamePlayBulkPieces(unsigned long long userId)
{
    m_games->scheduleRefreshGamePlayBulkPieces(userId);
}

void ClientCore::synchroniseLibraryReleases()
{
    // A sign-in that ends while the client shuts down starts no fetch: nothing would wait for it.
    if (m_singleGameMode.enabled || m_abortSignal) {
        return;
    }
    m_library->synchroniseUserReleases();
}

void ClientCore::onPauseStateChange(const tolvan::fundamentals::PauseState& state)
{
    core_pause::reportPauseState(m_notificationQueue, state);
}

void ClientCore::handleAction(const tolvan::communication::Action& action)
{
    // The action chooses the operation by calling back into the core it is given, as with visit()
    // for a connectivity change.
    action.execute(*this);
}

void ClientCore::visit(const tolvan::communication::InternetConnectivityChangedAction& action)
{
    // Read once, so the connectivity step and the refresh work on the same user: an id of 42 goes
    // to the first as the text "42" and to the second as a number.
    const auto userId = tolvan::website_data::UserDataMonitor::Instance().userId();
    // A false result ends the handling here, with neither a refresh nor a product check.
    if (!core_pause::applyConnectivity(m_subSystemController, action.isConnected(), m_requestSender.isSignedIn(),
                                       std::to_string(userId))) {
        return;
    }
    scheduleRefreshGamePlayBulkPieces(userId);
    schedulePeriodicProductCheckIfNotBusy();
}

// First phase of the shut-down: it asks each part to stop and doesn't report completion. The abort
// signal is raised before the subsystems and the queue are stopped, so a page load or library
// synchronisation arriving from then on already sees it. The cache manager and the library may be
// absent and are tested first.
void ClientCore::requestShutdown()
{
    m_gamePieceCacheStartPending = false;
    if (m_gamePieceCacheManager) {
        m_gamePieceCacheManager->stop();
    }
    m_abortSignal.signal(tolvan::fundamentals::AbortReason::ClientShutdown);
    m_subSystemController.requestShutdown();
    m_jobQueue.stop();
    m_cloudSavesSynchronizer->abortAllSyncs();
    m_diskSizeImportScheduler->shutdown();
    if (m_library) {
        m_library->abortReleasesSynchronisation();
    }
}

// Second phase: the completion report waits for this event, because requestShutdown() returning
// doesn't mean that the subsystems have finished.
void ClientCore::handleAllSubsystemsShutdown(Poco::EventArgs& /*args*/)
{
    core_status::reportShutdownPreparationComplete(m_notificationQueue);
}

}  // namespace TolvanClient
