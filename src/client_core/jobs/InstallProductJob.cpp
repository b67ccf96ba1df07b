/*
 * Installs one product by turning the job's stored phase and the product's registration into
 * either an install task or an update task for the installer sub-system. Task events come back on
 * the thread that raises them: progress and sizes go into the mutex-guarded tracker, and the
 * result is judged and reported to the core. The finished event, or the completion of a stop or
 * delete, then leads to runEnded. From there the job either cleans up at once or first rolls the
 * installation back. A run that has started goes through cleanupAndStopJob at its end, and that
 * method reports the stop as its last step.
 */
#include "client_core/jobs/InstallProductJob.h"

#include "client_core/InstallFailures.h"

#include "client_core/jobs/InstallProductJobData.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/internals/ProductJobSupport.h"
#include "client_core/tasks/InstallProductTask.h"
#include "client_core/tasks/RollbackGameSyncTask.h"
#include "client_core/tasks/UpdateProductTask.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/StdChronoClock.h"
#include "game_tracking/GameTerminalLines.h"
#include "localization/LocalizedMessage.h"
#include "localization/MessageKeys.h"
#include "preferences/ConfigurationProvider.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResult.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "user_library/ProductOperationPhaseMonitor.h"
#include "website_data/UserDataMonitor.h"

#include <Poco/Delegate.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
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

namespace {

// Hands back the reference it was given, so the check can sit inside a member initialiser: a
// relative prefix such as "Games/Demo" throws there, and no job object comes into being.
const Poco::Path& absoluteInstallationPrefix(const Poco::Path& prefix)
{
    if (!prefix.isAbsolute()) {
        throw tolvan::error_handling::TracedError(
            fmt::format("Installation location '{}' is not absolute", prefix.toString()));
    }
    return prefix;
}

}  // namespace

// The base class is initialised before the members, so the classification reads productId before
// the member initialiser moves it away. The tracker is copied, so the job updates its own and
// leaves the caller's alone.
InstallProductJob::InstallProductJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                     std::string gameName, std::set<tolvan::fundamentals::ProductId> dlcs,
                                     tolvan::fundamentals::language::Language language, bool desktopShortcut,
                                     bool autoUpdateEnabled, tolvan::fundamentals::Optional<std::string> branch,
                                     Poco::Path installationPrefix,
                                     tolvan::website_data_legacy::ProductDetails productDetails,
                                     const JobRecentProgressTracker& tracker,
                                     tolvan::scheduling::ProductOperationPhase phase)
    : Job(jobId, JobClassification(JobType::ProductInstall, product_jobs::numericJobProductId(productId)), phase),
      m_clock(&tolvan::fundamentals::stdChronoClock), m_gameName(std::move(gameName)),
      m_productId(std::move(productId)), m_dlcs(std::move(dlcs)), m_language(language),
      m_desktopShortcut(desktopShortcut), m_autoUpdateEnabled(autoUpdateEnabled), m_branch(std::move(branch)),
      m_installationPrefix(absoluteInstallationPrefix(installationPrefix)), m_productDetails(std::move(productDetails)),
      m_tracker(std::make_unique<JobRecentProgressTracker>(tracker))
{
}

// Stored data goes through the main constructor too, so a relative prefix that was stored is
// refused here just as a fresh one is.
InstallProductJob::InstallProductJob(const InstallProductJobData& data)
    : InstallProductJob(data.jobId(), data.productId(), data.gameName(), data.dlcs(), data.language(),
                        data.desktopShortcut(), data.autoUpdateEnabled(), data.branch(), data.installationPrefix(),
                        data.productDetails(), data.jobRecentProgressTracker(), data.phase())
{
}

// The cast is to a reference, so data of another type throws std::bad_cast instead of giving a
// null pointer.
InstallProductJob::InstallProductJob(const JobData& data)
    : InstallProductJob(dynamic_cast<const InstallProductJobData&>(data))
{
}

InstallProductJob::~InstallProductJob() = default;

std::string InstallProductJob::gameName() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

std::set<tolvan::fundamentals::ProductId> InstallProductJob::dlcs() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_dlcs;
}

JobRecentProgressTracker InstallProductJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    // The copy is made while the lock is still held, so its phase, sizes and wait times belong to
    // one moment.
    return *m_tracker;
}

// Must be called without the fields mutex held: gameName() and jobRecentProgressTracker() each
// lock it, and a std::mutex cannot be locked twice by one thread.
std::shared_ptr<tolvan::scheduling::JobPresentationData> InstallProductJob::generateJobPresentationData()
{
    using tolvan::product_management::InstalledProducts;
    tolvan::localization::LocalizedMessage message(tolvan::localization::game_status::Installing);
    message.withArgument("gameName", gameName());
    const auto installed = InstalledProducts::Instance().tryProduct(m_productId);
    // One copy serves all the progress fields below; asking the job again for each field could mix
    // values from before and after an update.
    const JobRecentProgressTracker tracker = jobRecentProgressTracker();
    return std::make_shared<tolvan::scheduling::JobPresentationData>(tolvan::scheduling::JobPresentationData{
        jobId(), jobClassification(), jobState(), message,
        installed ? installed->installPath() : m_installationPrefix.toString(),
        tolvan::scheduling::JobProgress{
            tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(), tracker.verificationSize(),
            tracker.phase(), tracker.retrying(), tracker.uncompressedSize(), tracker.waitingForNetwork(),
            tracker.secondsWithoutAnswer(), std::string(), tracker.secondsWaitingForContentService()},
        failureReason(), m_installationPrefix.toString()});
}

}  // namespace TolvanClient

namespace TolvanClient {

// Starts or resumes the installation and returns whether a task was accepted. The state and target
// rows are read without an if-stored check, so the job's preparation has to have stored them
// first.
bool InstallProductJob::awakeImpl()
{
    namespace pm = tolvan::product_management;
    ProductState state(m_productId);
    pm::ProductModificationTarget target(m_productId);
    {
        TolvanDb db("InstallProductJob::awakeImpl retrieve state, target");
        db.session() >> state >> target;
        db.release();
    }
    // This exit comes before anything is written or pushed, so the stored state and target stay as
    // they were.
    if (!tolvan::product_modification::isSyncable(state.installationState())) {
        Logger::Warning("Cannot install game {} because it is installed and not sync-able", m_productId);
        return false;
    }
    JobEnvironment& environment = *this->environment();
    const auto userId = tolvan::website_data::UserDataMonitor::Instance().userId();
    const auto cloudSynchronisation =
        tolvan::preferences::ConfigurationProvider::instance().userActionCloudSynchronisation();
    auto installed = pm::InstalledProducts::Instance().tryProduct(m_productId);
    // The test leans on the order of the phase enumerators. With no registered product, a job
    // stored at VerifyingPatchedFiles itself still gets the install task, while one stored at a
    // later phase goes on to the update. A registered product goes to the update whatever the
    // phase is.
    if (phase() <= ProductOperationPhase::VerifyingPatchedFiles && !installed) {
        Poco::AutoPtr<tolvan::task::InstallProductTask> task(new tolvan::task::InstallProductTask(
            m_productId, m_desktopShortcut, environment.requestSender, environment.subSystemController.paused(),
            environment.cloudSavesSynchronizer, userId, cloudSynchronisation));
        // A direct connection runs the handler on the emitting thread before the emit returns, so
        // the arguments passed by reference are still alive. An automatic connection could queue
        // the call to the job object's own thread, and the finished event could then overtake the
        // result.
        connect(task.get(), &tolvan::task::InstallProductTask::installFinishedEvent, this,
                &InstallProductJob::handleInstallResult, Qt::DirectConnection);
        connect(task.get(), &tolvan::task::InstallProductTask::progressEvent, this,
                &InstallProductJob::handleProgressUpdate, Qt::DirectConnection);
        connect(task.get(), &tolvan::task::InstallProductTask::downloadSizesCalculationEvent, this,
                &InstallProductJob::handleDownloadSizesCalculation, Qt::DirectConnection);
        // This event ends the run, while the Qt signals above only report on it. pushRun takes the
        // same delegate off again when the push is refused.
        task->taskFinished += Poco::delegate(this, &InstallProductJob::handleInstallTaskFinished);
        // The true makes the second AutoPtr add its own reference. Without it both pointers would
        // release the single reference that came from new, and the task would be destroyed twice.
        return pushRun(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true));
    }
    Logger::Info("Detected the resumption for an installation of '{}' in the phase '{}'.", gameName(),
                 tolvan::fundamentals::enum_traits::EnumTraits<ProductOperationPhase>::toValueName(phase()));
    // The phase says the files got past verification, yet no product is registered. The update
    // task needs an InstalledProduct to start from, so one is built from the target row and stored
    // here.
    if (!installed) {
        TolvanDb db("InstallProductJob::awakeImpl -- switching to update");
        // The configuration keeps its constructed values when no row is stored; the result of the
        // read is dropped because both cases are acceptable.
        pm::ProductConfiguration configuration(m_productId);
        (void)tolvan::sql_fundamentals::retrieveIfStored(db.session(), configuration);
        db.session().reset();
        const tolvan::fundamentals::GameReleaseKey key(m_productId);
        // The installation date is cut to whole seconds: 12:00:05.9 becomes 12:00:05.
        pm::InstalledProduct product(target.buildIdentification, 2, target.installationPath,
                                     pm::ProductSettings::storedSettingsOrDefault(key, db.session()), configuration,
                                     pm::InstalledProduct::InstallationDate(
                                         std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
        // Storing the product takes the lock as an argument, so it is acquired first, with a wait
        // of 60000 ms, or one minute. It is held to the end of this block and is let go before the
        // database object, which was declared earlier.
        const pm::ProductLock lock =
            pm::ProductLocker::Instance().lock(m_productId, "Switch to update", std::chrono::milliseconds(60000));
        pm::InstalledProducts::Instance().store(product, lock, db.session());
        db.release();
        // From here on the optional is filled on both paths, which the dereference in the update
        // task's construction relies on.
        installed = product;
    }
    // Only the installation state changes; the rest of the row is what was read at the top. It is
    // written before the push, so the task never starts while the row still describes a plain
    // install.
    state.setInstallationState(ProductInstallationState::UpdatingUnplayable);
    {
        TolvanDb db("InstallProductJob::awakeImpl -- install changed to update");
        db.session() << state;
        db.release();
    }
    Poco::AutoPtr<tolvan::task::UpdateProductTask> task(new tolvan::task::UpdateProductTask(
        *installed, target.buildIdentification, environment.requestSender, environment.subSystemController.paused(),
        true, environment.cloudSavesSynchronizer, userId, cloudSynchronisation));
    connect(task.get(), &tolvan::task::UpdateProductTask::progressEvent, this, &InstallProductJob::handleProgressUpdate,
            Qt::DirectConnection);
    // The lambda drops the operation state and the number, so an update that finishes an
    // installation is judged and reported by the same handler as the install task.
    connect(
        task.get(), &tolvan::task::UpdateProductTask::updateFinishedEvent, this,
        [this](const ProductOperationState&, const pm::ProductOperationResultWithParam& result,
               const unsigned long long&) { handleInstallResult(result); },
        Qt::DirectConnection);
    connect(task.get(), &tolvan::task::UpdateProductTask::downloadSizesCalculationEvent, this,
            &InstallProductJob::handleDownloadSizesCalculation, Qt::DirectConnection);
    task->taskFinished += Poco::delegate(this, &InstallProductJob::handleInstallTaskFinished);
    return pushRun(Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true));
}

bool InstallProductJob::pushRun(Poco::AutoPtr<tolvan::scheduling::ClientTask> task)
{
    // Set first: the task may end on the installer thread before the push returns.
    m_taskInFlight = true;
    if (product_jobs::pushTask(*environment(), task)) {
        return true;
    }
    // A refused task will not run, so the flag goes back and a later stop does not find a run in
    // flight. Poco matches delegates by object and method, so a newly made one removes the earlier
    // subscription.
    m_taskInFlight = false;
    task->taskFinished -= Poco::delegate(this, &InstallProductJob::handleInstallTaskFinished);
    return false;
}

void InstallProductJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update)
{
    ProductOperationPhase previous = ProductOperationPhase::None;
    {
        const std::lock_guard lock(m_fieldsMutex);
        // Read before updateProgress, which is given the new phase; read afterwards, the two
        // phases would compare equal and no change would be announced.
        previous = m_tracker->phase();
        // A download progress of 40 is stored as {40, 0, 0, 40}: it fills the first and last
        // fields, and the two between stay at zero.
        m_tracker->updateProgress(
            tolvan::scheduling::PhaseProgress{update.downloadProgress, 0, 0, update.downloadProgress}, update.phase);
        m_tracker->updateRetrying(update.retrying);
        m_tracker->updateNetworkWait(update.waitingForNetwork, update.secondsWithoutAnswer);
        m_tracker->updateContentServiceWait(update.secondsWaitingForContentService);
    }
    JobEnvironment& environment = *this->environment();
    // Called after the lock is gone, because a listener that reads the tracker back through the
    // job would lock the same mutex again on this thread.
    environment.jobListener->onJobProgressChanged(jobId());
    // Most updates stay within one phase and end here, so the job's phase is changed and announced
    // once per transition and not with each progress step.
    if (update.phase == previous) {
        return;
    }
    updatePhase(update.phase);
    product_jobs::announcePhase(environment, m_productId, update.phase);
}

// The first number is the uncompressed size and the second the download size: (900, 300) is shown
// as 300 to download and 900 unpacked. The third is not used.
void InstallProductJob::handleDownloadSizesCalculation(const std::uint64_t& first, const std::uint64_t& second,
                                                       const std::uint64_t&)
{
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_tracker->updateUncompressedSize(first);
        m_tracker->updateDownloadSize(second);
    }
    environment()->jobListener->onJobProgressChanged(jobId());
}

void InstallProductJob::handleInstallResult(const tolvan::product_management::ProductOperationResultWithParam& result)
{
    namespace pm = tolvan::product_management;
    // The result decides how the job ends before any step below reads the database: a read that
    // fails (given up as the client stops) would otherwise leave the job with no stopping reason,
    // kept for the next start though its work failed or is done. The verdict refines its line.
    jobWillStopWith(result);
    ProductState state(m_productId);
    {
        TolvanDb db("InstallProductJob::handleInstallResult retrieve state");
        (void)tolvan::sql_fundamentals::retrieveIfStored(db.session(), state);
        db.release();
    }
    JobEnvironment& environment = *this->environment();
    // All three conditions must hold: the row still says Installing, the failure is a running
    // process, and the job had reached MovingFiles or a later phase. Other results leave the
    // stored state to whoever wrote it.
    if (state.operationState() == ProductOperationState::Installing &&
        result.result == ProductOperationResult::FailedRunningProcess &&
        phase() >= ProductOperationPhase::MovingFiles) {
        // The build's installers may still hold the product; the reset waits for them, or for the
        // client to stop.
        product_jobs::storeStateAfterLateFailure(
            environment, ProductState(m_productId, ProductInstallationState::None, ProductOperationState::Installing),
            *m_clock, "InstallProductJob::handleInstallResult");
    }
    // What becomes of a failed install is decided once, here: its one line says it, and an install
    // that another try cannot mend leaves no request for a later start.
    const InstallFailureVerdict verdict = judgeInstallFailure(m_productId, result.result);
    const tolvan::product_management::ProductOperationResultWithParam judged = withVerdict(result, verdict);
    const JobResult<ProductId> jobResult(m_productId, dlcs(), judged, ProductOperationState::Nothing, 0);
    // The lambda owns a copy of the result and does not capture the job, so it stays valid if the
    // core runs it after this handler has returned.
    product_jobs::reportToCore(environment,
                               [jobResult](JobEventHandler* handler) { handler->handleInstallResult(jobResult); });
    // Sent after the result, so the handler is first told how the install failed and then to
    // forget it.
    if (verdict.outcome == InstallFailureOutcome::EndsTheInstall) {
        const ProductId productId = m_productId;
        product_jobs::reportToCore(environment,
                                   [productId](JobEventHandler* handler) { handler->forgetEndedInstall(productId); });
    }
    jobWillStopWith(judged);
}

void InstallProductJob::handleInstallTaskFinished(Poco::EventArgs&)
{
    // A task dropped while queued never gets here: its abort's completion ends the run instead.
    m_taskRan = true;
    endRun();
}

void InstallProductJob::endRun()
{
    // The exchange reads and clears the flag in one step. If the finished event and another ending
    // arrive together, one gets true and goes on; the other gets false and returns.
    if (!m_taskInFlight.exchange(false)) {
        return;
    }
    runEnded();
}

void InstallProductJob::runEnded()
{
    // The state is read when the run ends, not when it starts, so a deletion asked for while the
    // task was running still leads to the rollback.
    if (jobState() == JobState::Deleting) {
        gameInstallationAbortedAndShouldBeRolledBack();
    } else {
        cleanupAndStopJob();
    }
}

void InstallProductJob::stopExecutionImpl()
{
    // The reason is recorded before the stop is requested, since the completion may reach
    // jobStopped before this method returns. The completion captures this, so the job has to
    // outlive it.
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    product_jobs::stopInstallerRun(*environment(), m_productId, m_taskInFlight, false, [this] { runEnded(); });
}

void InstallProductJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    product_jobs::stopInstallerRun(*environment(), m_productId, m_taskInFlight, true, [this] { runEnded(); });
}

void InstallProductJob::gameInstallationAbortedAndShouldBeRolledBack()
{
    namespace pm = tolvan::product_management;
    // Nothing sets this flag back, so a job object asks for its rollback at most once, however
    // many endings arrive.
    if (m_rollbackRequested.exchange(true)) {
        return;
    }
    Logger::Info("All installation tasks matching gameID {} have been aborted; job {} proceeding with clean-up",
                 m_productId, jobId());
    // If any one of these conditions fails, files may have been written and the rollback task has
    // to run. A job deleted while still waiting, at phase None and with no registered product,
    // takes the short way.
    if (!m_taskRan && phase() == ProductOperationPhase::None &&
        !pm::InstalledProducts::Instance().hasProduct(m_productId)) {
        // Nothing of this installation reached the disk: only the prepared rows go, and no
        // folder is touched (the target may name a folder that was there before).
        clearPreparedRows();
        cleanupAndStopJob();
        return;
    }
    pm::ProductModificationTarget target(m_productId);
    {
        TolvanDb db("InstallProductJob::gameInstallationAbortedAndShouldBeRolledBack");
        (void)tolvan::sql_fundamentals::retrieveIfStored(db.session(), target);
        db.release();
    }
    Poco::AutoPtr<RollbackGameSyncTask> task(new RollbackGameSyncTask(
        m_productId, target.installationPath, tolvan::product_management::GameFileWriter::Install));
    // Each of the three outcomes has a handler that ends in cleanupAndStopJob, so the job stays
    // open until the rollback reports back.
    task->gameRemovedEvent += Poco::delegate(this, &InstallProductJob::handleGameRemovedDueToRollback);
    task->gamePreservedEvent += Poco::delegate(this, &InstallProductJob::handleRollbackCompleteGamePreserved);
    task->rollbackFailedEvent += Poco::delegate(this, &InstallProductJob::handleRollbackFailed);
    // A refused task raises none of those events, so the job must be ended here or it would stay
    // in deletion.
    if (!product_jobs::pushTask(*environment(), Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true))) {
        Logger::Warning("InstallProductJob could not schedule the rollback of '{}'; the job ends without it",
                        m_productId);
        cleanupAndStopJob();
    }
}

void InstallProductJob::clearPreparedRows()
{
    // A failure is only logged, because the caller still has to end the job. Each row is looked up
    // before it is deleted, so a missing one is no error.
    try {
        TolvanDb db("InstallProductJob::clearPreparedRows");
        ProductState state(m_productId);
        tolvan::product_management::ProductModificationTarget target(m_productId);
        if (tolvan::sql_fundamentals::hasEntry(db.session(), target)) {
            tolvan::sql_fundamentals::deleteEntry(db.session(), target);
        }
        if (tolvan::sql_fundamentals::hasEntry(db.session(), state)) {
            tolvan::sql_fundamentals::deleteEntry(db.session(), state);
        }
        db.release();
    } catch (const std::exception& error) {
        Logger::Warning("InstallProductJob failed to clear the prepared rows of '{}': {}", m_productId, error.what());
    }
}

void InstallProductJob::handleGameRemovedDueToRollback(const RollbackGame& game)
{
    // The copy does not depend on the event's argument, and the listener call below captures it by
    // value for the same reason.
    const RollbackGame removed = game;
    // With the name "Demo" and the text "folder kept", the line reads "Demo's cancelled install is
    // undone; folder kept". With an empty text nothing is written.
    if (!removed.leftFolder.empty()) {
        // The title comes from the store: it stays on its one line.
        tolvan::game_tracking::writeGameTerminalLine(
            tolvan::fundamentals::string_algorithms::escapeControlCharacters(removed.gameName) +
            "'s cancelled install is undone; " +
            tolvan::fundamentals::string_algorithms::escapeControlCharacters(removed.leftFolder));
    }
    product_jobs::notifyProductSync(*environment(), [removed](ProductSyncListener* listener) {
        listener->onGameRemovedDueToRollback(removed.productId, removed.gameName);
    });
    cleanupAndStopJob();
    // Sent after the clean-up, so whoever reloads the game data finds the rows already settled.
    // The job object must survive jobStopped, as its product id is read here.
    product_jobs::pushGameDataChanged(m_productId);
}

void InstallProductJob::handleRollbackCompleteGamePreserved(const ProductId& productId)
{
    const ProductId preserved = productId;
    product_jobs::notifyProductSync(*environment(), [preserved](ProductSyncListener* listener) {
        listener->onRollbackCompleteGamePreserved(preserved);
    });
    cleanupAndStopJob();
    product_jobs::pushGameDataChanged(m_productId);
}

// Sync listeners are told nothing in this case; the job still ends and the game data is still
// refreshed.
void InstallProductJob::handleRollbackFailed(const ProductId&)
{
    cleanupAndStopJob();
    product_jobs::pushGameDataChanged(m_productId);
}

void InstallProductJob::cleanupAndStopJob()
{
    try {
        TolvanDb db("InstallProductJob::cleanupAndStopJob delete target");
        ProductState state(m_productId);
        const tolvan::product_management::ProductModificationTarget target(m_productId);
        const bool hasState = tolvan::sql_fundamentals::hasEntry(db.session(), state);
        if (hasState) {
            db.session() >> state;
        }
        // The target goes when there is no state row or when the state is neither installing nor
        // updating. A job stopped while the row still says Installing keeps it, because the next
        // awakening reads the install path and build from it.
        if ((!hasState || !tolvan::product_modification::isInstallingOrUpdating(state.operationState())) &&
            tolvan::sql_fundamentals::hasEntry(db.session(), target)) {
            tolvan::sql_fundamentals::deleteEntry(db.session(), target);
        }
        db.release();
        tolvan::user_library::ProductOperationPhaseMonitor::Instance().setPhase(m_productId,
                                                                                ProductOperationPhase::None);
    } catch (const std::exception& error) {
        Logger::Warning("InstallProductJob failed to delete modification target for '{}': {}", m_productId,
                        error.what());
    }
    // Stands outside the try block, so the job is reported as stopped even when the database work
    // above has failed.
    jobStopped();
}

}  // namespace TolvanClient
