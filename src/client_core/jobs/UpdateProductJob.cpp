/*
 * Drives one update or verification of an installed product from creation to its end. Creation
 * looks up the game name; waking builds an update task, wires its signals to the handlers here and
 * pushes it to the sub-system controller. Progress flows from the task into the tracker and on to
 * the job listener, and the result fixes the stopping reason before the core hears of it. The run
 * ends by the task's finished event or an abort's completion, whichever clears the in-flight flag
 * first; then follows a rollback for a job being deleted, otherwise clean-up and stop.
 */
#include "client_core/jobs/UpdateProductJob.h"

#include "client_core/JobStatusLocalization.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/UpdateProductJobData.h"
#include "client_core/jobs/internals/ProductJobSupport.h"
#include "client_core/tasks/RollbackGameSyncTask.h"
#include "client_core/tasks/UpdateProductTask.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/StdChronoClock.h"
#include "localization/LocalizedMessage.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResult.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "user_library/ProductOperationPhaseMonitor.h"
#include "website_data/UserDataMonitor.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <Poco/Delegate.h>

#include <chrono>
#include <exception>
#include <utility>

namespace TolvanClient {

using tolvan::fundamentals::ProductId;
using tolvan::product_management::ProductOperationResult;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using tolvan::product_modification::ProductState;
using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::scheduling::JobClassification;
using tolvan::scheduling::JobState;
using tolvan::scheduling::JobType;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;

// The other constructors end here. The id is checked while the classification is built, so one
// that is not a plain number throws std::invalid_argument and no job comes into being. The game
// name stays empty until creation looks it up, and the tracker is the job's own copy.
UpdateProductJob::UpdateProductJob(std::uint32_t jobId,
                                   const tolvan::product_management::ProductBuildIdentification& identification,
                                   const JobRecentProgressTracker& tracker, bool verifying,
                                   tolvan::scheduling::ProductOperationPhase phase)
    : Job(jobId, JobClassification(JobType::ProductUpdate, product_jobs::numericJobProductId(identification.productId)),
          phase),
      m_clock(&tolvan::fundamentals::stdChronoClock), m_productId(identification.productId),
      m_identification(identification), m_tracker(std::make_unique<JobRecentProgressTracker>(tracker)),
      m_verifying(verifying)
{
}

// Carrying over the phase and the verifying flag is what lets awakeImpl choose verification again
// for a job restored in a late phase.
UpdateProductJob::UpdateProductJob(const UpdateProductJobData& data)
    : UpdateProductJob(data.jobId(), data.buildIdentification(), data.jobRecentProgressTracker(), data.isVerifying(),
                       data.phase())
{
}

// The cast is to a reference, so data of another job type throws std::bad_cast instead of giving a
// null pointer.
UpdateProductJob::UpdateProductJob(const JobData& data)
    : UpdateProductJob(dynamic_cast<const UpdateProductJobData&>(data))
{
}

UpdateProductJob::~UpdateProductJob() = default;

std::string UpdateProductJob::gameName() const
{
    // The mutex is not recursive: code that already holds it must read the field directly and not
    // call this accessor or its neighbours.
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

tolvan::fundamentals::Optional<unsigned long long> UpdateProductJob::buildId() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.buildId;
}

// The set can change during a run, when the task reports its own selection, so a copy taken
// earlier may be out of date.
std::set<tolvan::fundamentals::ProductId> UpdateProductJob::dlcs() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.dlcs;
}

tolvan::fundamentals::language::Language UpdateProductJob::language() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.language;
}

tolvan::fundamentals::Optional<std::string> UpdateProductJob::branch() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification.branch;
}

// One lock covers the whole identification, so its parts belong together. Separate calls to the
// single accessors may fall on either side of a change of the DLC set.
tolvan::product_management::ProductBuildIdentification UpdateProductJob::buildIdentification() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_identification;
}

JobRecentProgressTracker UpdateProductJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return *m_tracker;
}

// Gathers a snapshot for display. The name and the tracker are copied under two separate locks, so
// they may come from slightly different moments, but the progress values all come from one tracker
// copy. A product that is not installed gets an empty install path.
std::shared_ptr<tolvan::scheduling::JobPresentationData> UpdateProductJob::generateJobPresentationData()
{
    using tolvan::product_management::InstalledProducts;
    tolvan::localization::LocalizedMessage message{std::string(tolvan::client::localization::job_status::Updating)};
    message.withArgument("gameName", gameName());
    const auto installed = InstalledProducts::Instance().tryProduct(m_productId);
    const JobRecentProgressTracker tracker = jobRecentProgressTracker();
    return std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
        jobId(), jobClassification(), jobState(), message, installed ? installed->installPath() : std::string(),
        tolvan::scheduling::JobProgress{tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(),
                                        tracker.verificationSize(), tracker.phase(), tracker.retrying(),
                                        tracker.uncompressedSize(), tracker.waitingForNetwork(),
                                        tracker.secondsWithoutAnswer(), tracker.heldBy()},
        failureReason()});
}

void UpdateProductJob::refreshGameViewInformation()
{
    // The call captures copies and not this, so it does not depend on the job when the handler
    // runs.
    const ProductId productId = m_productId;
    const auto language = tolvan::preferences::Preferences::Instance().language();
    product_jobs::reportToCore(*environment(), [productId, language](JobEventHandler* handler) {
        handler->fetchGameViewInformation(productId, language, true, true, true);
    });
}

// Finds the name to show, in the client's language and not in that of the build. Without product
// details for that language the name comes from the database by product id; otherwise it is the
// title of the stored details.
void UpdateProductJob::jobCreatedImpl()
{
    refreshGameViewInformation();
    const auto language = tolvan::preferences::Preferences::Instance().language();
    if (!tolvan::website_data_legacy::hasProductDetails(m_productId, language)) {
        TolvanDb db("UpdateProductJob::jobCreatedImpl -- Name from Product");
        std::string name = tolvan::sql_fundamentals::lookUpGameName(m_productId, db.session());
        db.release();
        // Locked just for the assignment, so that readers of the name on other threads do not wait
        // for the database.
        const std::lock_guard lock(m_fieldsMutex);
        m_gameName = std::move(name);
        return;
    }
    tolvan::website_data_legacy::ProductDetails details(m_productId, language, std::chrono::system_clock::now());
    {
        TolvanDb db("UpdateProductJob::jobCreatedImpl -- name from Product Details");
        details = tolvan::website_data_legacy::storedProductDetails(db.session(), m_productId, language);
        db.release();
    }
    // Details may turn out empty although they were reported as present; the name then stays as it
    // was, and no title is read from them.
    if (!details.empty()) {
        std::string title = details.title.value();
        const std::lock_guard lock(m_fieldsMutex);
        m_gameName = std::move(title);
    }
}

// Gives true once the task is queued. It gives false when the product is not installed, its
// installation state is not syncable or the push is refused, and in these cases no task of this
// job is in flight.
bool UpdateProductJob::awakeImpl()
{
    namespace pm = tolvan::product_management;
    const auto installed = pm::InstalledProducts::Instance().tryProduct(m_productId);
    if (!installed) {
        Logger::Error("Update product job for product '{}' failed: product is not installed.", m_productId);
        return false;
    }
    ProductState state(m_productId);
    {
        TolvanDb db("UpdateProductJob::awakeImpl retrieve state");
        db.session() >> state;
        db.release();
    }
    if (!tolvan::product_modification::isSyncable(state.installationState())) {
        Logger::Warning("Cannot update game {} because it is installed and not sync-able", m_productId);
        return false;
    }
    JobEnvironment& environment = *this->environment();
    // Relies on the declared order of the phases: a job restored in VerifyingPatchedFiles or a
    // later phase verifies even when it was created as a plain update, while one restored in an
    // earlier phase follows m_verifying.
    const bool verify = m_verifying || phase() >= ProductOperationPhase::VerifyingPatchedFiles;
    Poco::AutoPtr<tolvan::task::UpdateProductTask> task(new tolvan::task::UpdateProductTask(
        *installed, buildIdentification(), environment.requestSender, environment.subSystemController.paused(), verify,
        environment.cloudSavesSynchronizer, tolvan::website_data::UserDataMonitor::Instance().userId(),
        tolvan::preferences::ConfigurationProvider::instance().userActionCloudSynchronisation()));
    // Direct connections run the handlers on the thread that emits, before the task goes on.
    // Queued ones could deliver the result after the finished event, which is not a Qt signal, had
    // already ended the job.
    connect(task.get(), &tolvan::task::UpdateProductTask::progressEvent, this, &UpdateProductJob::handleProgressUpdate,
            Qt::DirectConnection);
    connect(task.get(), &tolvan::task::UpdateProductTask::holderEvent, this, &UpdateProductJob::handleHolder,
            Qt::DirectConnection);
    connect(task.get(), &tolvan::task::UpdateProductTask::updateFinishedEvent, this,
            &UpdateProductJob::handleUpdateProductResult, Qt::DirectConnection);
    connect(task.get(), &tolvan::task::UpdateProductTask::downloadSizesCalculationEvent, this,
            &UpdateProductJob::handleDownloadSizesCalculation, Qt::DirectConnection);
    connect(task.get(), &tolvan::task::UpdateProductTask::selectedDlcs, this, &UpdateProductJob::handleSelectedDlcs,
            Qt::DirectConnection);
    task->taskFinished += Poco::delegate(this, &UpdateProductJob::handleUpdateProductTaskFinished);
    // Set first: the task may end on the installer thread before the push returns.
    m_taskInFlight = true;
    // The second argument makes the new pointer add its own reference. Without it both pointers
    // would release the same one, and the task would be destroyed while still in use.
    if (product_jobs::pushTask(environment, Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true))) {
        return true;
    }
    // A refused task will send no finished event, so the flag is taken back; left set, a later
    // stop would wait for the abort of a task that was not queued.
    m_taskInFlight = false;
    task->taskFinished -= Poco::delegate(this, &UpdateProductJob::handleUpdateProductTaskFinished);
    return false;
}

void UpdateProductJob::handleHolder(const std::string& holder)
{
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_tracker->updateHeldBy(holder);
    }
    // Called after the lock is released, because a listener that asks the job for its presentation
    // data takes the same mutex.
    environment()->jobListener->onJobProgressChanged(jobId());
}

void UpdateProductJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update)
{
    ProductOperationPhase previous = ProductOperationPhase::None;
    {
        const std::lock_guard lock(m_fieldsMutex);
        // Read before updateProgress overwrites it; afterwards the change of phase could no longer
        // be seen.
        previous = m_tracker->phase();
        m_tracker->updateProgress(tolvan::scheduling::PhaseProgress{update.downloadProgress, update.patchingProgress,
                                                                    update.verificationProgress,
                                                                    update.downloadProgress},
                                  update.phase);
        m_tracker->updateRetrying(update.retrying);
        m_tracker->updateNetworkWait(update.waitingForNetwork, update.secondsWithoutAnswer);
    }
    JobEnvironment& environment = *this->environment();
    environment.jobListener->onJobProgressChanged(jobId());
    // Progress is reported on each update, but the phase is announced just when it changes. Of
    // three updates in phases A, A and B, with the tracker already in A, the third alone goes
    // further.
    if (update.phase == previous) {
        return;
    }
    // The job's own phase is kept besides the tracker's, and handleUpdateProductResult reads it to
    // tell an early failure from a late one.
    updatePhase(update.phase);
    product_jobs::announcePhase(environment, m_productId, update.phase);
}

// The sizes arrive in the order uncompressed, download, patching, and the third also serves as the
// verification size. With 900, 400 and 700 the tracker holds 900 uncompressed, 400 to download,
// and 700 for both patching and verification.
void UpdateProductJob::handleDownloadSizesCalculation(const unsigned long long& first, const unsigned long long& second,
                                                      const unsigned long long& third)
{
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_tracker->updateUncompressedSize(first);
        m_tracker->updateDownloadSize(second);
        m_tracker->updatePatchingSize(third);
        m_tracker->updateVerificationSize(third);
    }
    environment()->jobListener->onJobProgressChanged(jobId());
}

void UpdateProductJob::handleSelectedDlcs(const std::set<ProductId>& dlcs)
{
    const std::lock_guard lock(m_fieldsMutex);
    // Replaces the requested set, so the result reported to the core names the DLCs that the task
    // selected.
    m_identification.dlcs = dlcs;
}

void UpdateProductJob::handleUpdateProductResult(
    const ProductOperationState& operationState,
    const tolvan::product_management::ProductOperationResultWithParam& result, const unsigned long long& number)
{
    namespace pm = tolvan::product_management;
    JobEnvironment& environment = *this->environment();
    // Marks the product for repair after a late failure. The four conditions must hold together: a
    // process failure in MovingFiles or a later phase of a plain update stores Repairing, while
    // the same failure in an earlier phase, or during a verification, leaves the stored state
    // alone here.
    if (!m_verifying && operationState == ProductOperationState::Updating &&
        result.result == ProductOperationResult::FailedRunningProcess &&
        phase() >= ProductOperationPhase::MovingFiles) {
        // The build's installers may still hold the product; the repair mark waits for them, or
        // for the client to stop.
        product_jobs::storeStateAfterLateFailure(
            environment,
            ProductState(m_productId, ProductInstallationState::Installed, ProductOperationState::Repairing), *m_clock,
            "UpdateProductJob::handleUpdateProductResult");
    }
    // The result decides how the job ends before any step of its end runs: a step that fails
    // after it (the write below, on a database given up as the client stops) would otherwise leave
    // the job with no stopping reason, kept for the next start though its work failed or is done.
    jobWillStopWith(result);
    // An update cut short by the stop has not happened: the mark of an automatic update put off
    // stays, and the job's end at a later start clears it. Nor would the stop wait for the write.
    // A mark that cannot be cleared stays too (a later update's end clears it): the core hears the
    // result all the same.
    if (!m_verifying && result.result != ProductOperationResult::ClientShutdown) {
        try {
            TolvanDb db("UpdateProductJob::handleUpdateProductResult clear delayed update");
            tolvan::product_update_delaying::DelayedAutoUpdate(m_productId).remove(db.session());
            db.release();
        } catch (const std::exception& error) {
            Logger::Warning("The update of '{}' could not clear the mark of a put-off automatic update: {}",
                            m_productId, error.what());
        }
    }
    // Built as a value and captured by copy, since the signal's arguments are references that need
    // not outlive this handler.
    const JobResult<ProductId> jobResult(m_productId, dlcs(), result, operationState, number);
    product_jobs::reportToCore(environment,
                               [jobResult](JobEventHandler* handler) { handler->handleUpdateResult(jobResult); });
}

// Goes through endRun and not straight to runEnded, because the completion of an abort may arrive
// for the same run.
void UpdateProductJob::handleUpdateProductTaskFinished(Poco::EventArgs&)
{
    endRun();
}

void UpdateProductJob::endRun()
{
    // Reading and clearing are one atomic step. The first caller gets true and ends the run, a
    // second gets false and does nothing; a separate test and store could let both through.
    if (m_taskInFlight.exchange(false)) {
        runEnded();
    }
}

void UpdateProductJob::runEnded()
{
    // The state is read when the run ends, not when it starts, so a deletion asked for while the
    // task was running still leads to the rollback.
    if (jobState() == JobState::Deleting) {
        gameUpdateAbortedAndShouldBeRolledBack();
    } else {
        cleanupAndStopJob();
    }
}

void UpdateProductJob::stopExecutionImpl()
{
    // The reason is set before the stop is asked for: with no task in flight, runEnded is called
    // at once and may end the job within the next call.
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    product_jobs::stopInstallerRun(*environment(), m_productId, m_taskInFlight, false, [this] { runEnded(); });
}

void UpdateProductJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    // The flag true selects the delete reason for the abort and the game-data push. Whether a
    // rollback follows is decided by the job state in runEnded, not by this flag.
    product_jobs::stopInstallerRun(*environment(), m_productId, m_taskInFlight, true, [this] { runEnded(); });
}

// Starts the rollback of a deleted update. Once the task is queued the job stays open until one of
// its three events arrives, and each of them leads to cleanupAndStopJob; the paths without a
// queued task call it directly.
void UpdateProductJob::gameUpdateAbortedAndShouldBeRolledBack()
{
    // The flag is not reset afterwards, so one job object asks for a rollback at most once, even
    // when several paths lead here.
    if (m_rollbackRequested.exchange(true)) {
        return;
    }
    const auto installed = tolvan::product_management::InstalledProducts::Instance().tryProduct(m_productId);
    Logger::Info("All installation tasks matching gameID {} have been aborted; job {} proceeding with clean-up",
                 m_productId, jobId());
    if (!installed) {
        // Nothing is installed that an update could have changed.
        Logger::Warning("UpdateProductJob has no installed product '{}' to roll back", m_productId);
        cleanupAndStopJob();
        return;
    }
    Poco::AutoPtr<RollbackGameSyncTask> task(new RollbackGameSyncTask(
        m_productId, installed->installPath(), tolvan::product_management::GameFileWriter::Update));
    task->gameRemovedEvent += Poco::delegate(this, &UpdateProductJob::handleGameRemovedDueToRollback);
    task->gamePreservedEvent += Poco::delegate(this, &UpdateProductJob::handleRollbackCompleteGamePreserved);
    task->rollbackFailedEvent += Poco::delegate(this, &UpdateProductJob::handleRollbackFailed);
    if (!product_jobs::pushTask(*environment(), Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true))) {
        Logger::Warning("UpdateProductJob could not schedule the rollback of '{}'; the job ends without it",
                        m_productId);
        // No rollback event will come from a refused task, so the job has to be ended here or it
        // would stay in deletion.
        cleanupAndStopJob();
    }
}

void UpdateProductJob::handleGameRemovedDueToRollback(const RollbackGame& game)
{
    Logger::Error("Update should never cause game to be completely remove.");
    // A copy for the notification to capture, so that it does not refer to the event's argument
    // after this handler returns.
    const RollbackGame removed = game;
    product_jobs::notifyProductSync(*environment(), [removed](ProductSyncListener* listener) {
        listener->onGameRemovedDueToRollback(removed.productId, removed.gameName);
    });
    cleanupAndStopJob();
}

void UpdateProductJob::handleRollbackCompleteGamePreserved(const ProductId& productId)
{
    const ProductId preserved = productId;
    product_jobs::notifyProductSync(*environment(), [preserved](ProductSyncListener* listener) {
        listener->onRollbackCompleteGamePreserved(preserved);
    });
    cleanupAndStopJob();
}

void UpdateProductJob::handleRollbackFailed(const ProductId&)
{
    // A failed rollback ends the job as well, without a notification to the product listeners from
    // here.
    cleanupAndStopJob();
}

// Last step of every path that ends the job here. It drops the modification target when no longer
// needed, sets the monitored phase back to None and reports the job as stopped.
void UpdateProductJob::cleanupAndStopJob()
{
    try {
        TolvanDb db("UpdateProductJob::cleanupAndStopJob delete target");
        const tolvan::product_management::ProductModificationTarget target(m_productId);
        ProductState state(m_productId);
        // A product without a stored state is accepted here, as it may have been removed by the
        // time the job ends.
        db.session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> state;
        db.session().reset();
        // The target is kept while the stored state still counts as installing or updating, since
        // the operation is then unfinished and its target is still needed. In other states an
        // existing entry is deleted.
        if (tolvan::sql_fundamentals::hasEntry(db.session(), target) &&
            !tolvan::product_modification::isInstallingOrUpdating(state.operationState())) {
            tolvan::sql_fundamentals::deleteEntry(db.session(), target);
        }
        db.release();
        tolvan::user_library::ProductOperationPhaseMonitor::Instance().setPhase(m_productId,
                                                                                ProductOperationPhase::None);
    } catch (const std::exception& error) {
        Logger::Warning("UpdateProductJob failed to delete modification target for '{}': {}", m_productId,
                        error.what());
    }
    // Placed after the try block, so that a database error, which is logged above, does not keep
    // the job from ending.
    jobStopped();
}

}  // namespace TolvanClient
