/*
 * Runs the download of a product's cloud saves backup as a job: creation finds the product details
 * and the target folder, awakening queues one task, and the task's events become progress and stop
 * reports. Creation has to come first, because the task is given the folder it found.
 * m_fieldsMutex guards the name, details, folder and tracker, and m_hooksMutex the list of event
 * bindings, since task events can arrive on another thread. m_taskInFlight marks an open run:
 * whichever comes first, the task's end or the abort callback, clears it and reports the stop.
 */
#include "client_core/jobs/CloudSavesBackupDownloadJob.h"

#include "client_core/JobStatusLocalization.h"
#include "client_core/jobs/CloudSavesBackupDownloadJobData.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/internals/ProductJobSupport.h"
#include "client_core/jobs/internals/TaskEventBinding.h"
#include "client_core/tasks/CloudSavesBackupDownloadTask.h"
#include "fundamentals/AbortSignal.h"
#include "localization/LocalizedMessage.h"
#include "product_management/ProductConfiguration.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetailsDownload.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "json/Serializer.h"

#include <Poco/Delegate.h>
#include <Poco/JSON/Object.h>

#include <chrono>
#include <utility>

namespace TolvanClient {

using tolvan::fundamentals::ProductId;
using tolvan::scheduling::JobClassification;
using tolvan::scheduling::JobType;
using tolvan::scheduling::ProductOperationPhase;
using tolvan::service_library::Logger;

// Base classes are initialised before members, so the classification copies productId before
// m_productId moves it away. Swapping these two uses would leave the job classified under a
// moved-from id.
CloudSavesBackupDownloadJob::CloudSavesBackupDownloadJob(std::uint32_t jobId, tolvan::fundamentals::ProductId productId,
                                                         tolvan::fundamentals::language::Language language,
                                                         const JobRecentProgressTracker& tracker,
                                                         tolvan::scheduling::ProductOperationPhase phase,
                                                         ConfigurationCallback callback)
    : Job(jobId, JobClassification(JobType::CloudSavesBackup, productId), phase), m_productId(std::move(productId)),
      m_language(language), m_tracker(std::make_unique<JobRecentProgressTracker>(tracker)),
      m_configurationCallback(std::move(callback))
{
}

// The configuration callback is left empty here, so configuration changes of a job made from
// stored data are ignored.
CloudSavesBackupDownloadJob::CloudSavesBackupDownloadJob(const CloudSavesBackupDownloadJobData& data)
    : CloudSavesBackupDownloadJob(data.jobId(), data.productId(), data.language(), data.jobRecentProgressTracker(),
                                  data.phase(), {})
{
}

// The cast picks the constructor above; without it this one would delegate to itself. Data of
// another job type makes the reference cast throw std::bad_cast.
CloudSavesBackupDownloadJob::CloudSavesBackupDownloadJob(const JobData& data)
    : CloudSavesBackupDownloadJob(dynamic_cast<const CloudSavesBackupDownloadJobData&>(data))
{
}

CloudSavesBackupDownloadJob::~CloudSavesBackupDownloadJob() = default;

// The text is copied while the lock is held, so the caller's string is unaffected when creation
// fills in the name later.
std::string CloudSavesBackupDownloadJob::gameName() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_gameName;
}

std::string CloudSavesBackupDownloadJob::downloadFolder() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_downloadFolder;
}

JobRecentProgressTracker CloudSavesBackupDownloadJob::jobRecentProgressTracker() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return *m_tracker;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData> CloudSavesBackupDownloadJob::generateJobPresentationData()
{
    tolvan::localization::LocalizedMessage message{
        std::string(tolvan::client::localization::job_status::CloudSavesBackup)};
    std::string folder;
    JobRecentProgressTracker tracker;
    {
        // Name, folder and tracker are taken under one lock so that they belong to the same
        // moment; the presentation itself is built after the lock is released.
        const std::lock_guard lock(m_fieldsMutex);
        message.withArgument("gameName", m_gameName);
        folder = m_downloadFolder;
        tracker = *m_tracker;
    }
    tolvan::scheduling::JobProgress progress{tracker.recentProgress(), tracker.downloadSize(), tracker.patchingSize(),
                                             tracker.verificationSize(), tracker.phase()};
    // With neither progress nor a size there is no total to measure against, so a blank progress
    // of 0 out of 100 is shown, which also drops the tracker's phase. As soon as either value is
    // above zero, the tracker's own figures are used.
    if (tracker.recentProgress().phaseProgress == 0 && tracker.downloadSize() == 0) {
        progress = tolvan::scheduling::JobProgress{};
        progress.downloadSize = 100;
    }
    return std::make_shared<tolvan::scheduling::JobPresentationData>(
        tolvan::scheduling::JobPresentationData{jobId(), jobClassification(), jobState(), message, folder, progress});
}

void CloudSavesBackupDownloadJob::jobCreatedImpl()
{
    if (tolvan::website_data_legacy::hasProductDetails(m_productId, m_language)) {
        // The stored details are read before the lock is taken, so the getters do not wait for the
        // database.
        auto details = tolvan::website_data_legacy::storedProductDetails(m_productId, m_language,
                                                                         "CloudSavesBackupDownloadJob::jobCreatedImpl");
        const std::lock_guard lock(m_fieldsMutex);
        if (!details.empty()) {
            m_gameName = details.title.value();
        }
        m_productDetails = std::move(details);
    } else {
        Logger::Warning("Cloud Saves Backup download job could not find product details for '{}' in the database.",
                        m_productId);
    }
    // This stays false when nothing was stored and also when the stored details lack their
    // extended properties; both cases lead to the download. The lock must be released before that,
    // because fetchProductDetails takes the same mutex.
    bool complete = false;
    {
        const std::lock_guard lock(m_fieldsMutex);
        complete = m_productDetails && m_productDetails->hasExtendedProperties();
    }
    if (!complete) {
        Logger::Warning("Product details for CloudSavesBackupDownloadJob have missing properties. Fetching full "
                        "product details for '{}'.",
                        m_productId);
        if (!fetchProductDetails()) {
            Logger::Error("Couldn't create CloudSavesBackupDownloadJob: failed to download full product details for "
                          "'{}'.",
                          m_productId);
            failCreation();
            return;
        }
    }
    // The pointer is set by now: either the stored details were complete or the fetch has just
    // filled them in. Working on a copy lets the folder be determined without holding the lock.
    tolvan::website_data_legacy::ProductDetails details = [this] {
        const std::lock_guard lock(m_fieldsMutex);
        return *m_productDetails;
    }();
    const auto folders = determinePathsForExtrasDownload(m_productId, details);
    if (!folders) {
        Logger::Error("Couldn't create CloudSavesBackupDownloadJob as download path couldn't be determined.");
        failCreation();
        return;
    }
    const std::lock_guard lock(m_fieldsMutex);
    // This is the folder that the presentation shows and that the task receives when the job is
    // awakened.
    m_downloadFolder = folders->first;
}

// No task has been queued during creation, so no later event would report the end. The reason has
// to be given before the stop itself.
void CloudSavesBackupDownloadJob::failCreation()
{
    jobWillStop(JobStoppingReason::Failure);
    jobStopped();
}

bool CloudSavesBackupDownloadJob::fetchProductDetails()
{
    // Creation waits here for the answer, with the mutex free so that the getters keep working
    // meanwhile.
    const std::string text = tolvan::website_data_legacy::downloadProductDetails(
        environment()->requestSender, tolvan::fundamentals::AbortSignal::nonAbortable_, m_productId, m_language, true);
    Poco::JSON::Object::Ptr object;
    // Both checks are needed: parsing may succeed and still leave no object, and the pointer is
    // dereferenced below.
    if (!tolvan::json::Serializer::DeserializeFromBuffer(object, text) || object.isNull()) {
        return false;
    }
    tolvan::website_data_legacy::ProductDetails details(*object, m_language, std::chrono::system_clock::now());
    // The answer must be the product's own, as every other reader of fetched details requires.
    if (details.productId.str() != m_productId.str()) {
        Logger::Warning("Received {} in product details, but expected {}", details.productId, m_productId);
        return false;
    }
    const std::lock_guard lock(m_fieldsMutex);
    m_productDetails = std::move(details);
    return true;
}

bool CloudSavesBackupDownloadJob::awakeImpl()
{
    return scheduleCloudSavesBackupDownloadTask();
}

// Returns false when the task could not be queued; everything attached to it has then been undone
// and no stop is reported.
bool CloudSavesBackupDownloadJob::scheduleCloudSavesBackupDownloadTask()
{
    JobEnvironment& environment = *this->environment();
    Poco::AutoPtr<CloudSavesBackupDownloadTask> task(new CloudSavesBackupDownloadTask(
        m_productId, environment.requestSender, environment.cloudSavesSynchronizer, downloadFolder()));
    // Direct connections run the handlers on the thread that emits the signal, without an event
    // loop in between. That is why the progress handler has to lock the fields it changes.
    connect(task.get(), &CloudSavesBackupDownloadTask::progressEvent, this,
            &CloudSavesBackupDownloadJob::handleProgressUpdate, Qt::DirectConnection);
    connect(task.get(), &CloudSavesBackupDownloadTask::configurationChanged, this,
            &CloudSavesBackupDownloadJob::handleConfigurationChangedCallback, Qt::DirectConnection);
    {
        // The result hook goes into the list so that a stop or delete can drop it while the task
        // is still running.
        const std::lock_guard lock(m_hooksMutex);
        using Binding =
            TaskEventBindingOf<decltype(task->resultEvent),
                               Poco::Delegate<CloudSavesBackupDownloadJob, const JobResult<std::string>, false>>;
        m_taskHooks.push_back(std::make_unique<Binding>(
            task->resultEvent, Poco::delegate(this, &CloudSavesBackupDownloadJob::handleInstallResult)));
    }
    // This delegate is deliberately kept out of the hook list: a stop clears that list, but the
    // end of the task must still reach endRun.
    task->taskFinished += Poco::delegate(this, &CloudSavesBackupDownloadJob::handleTaskFinished);
    // Set first: the task may end on the installer thread before the push returns.
    m_taskInFlight = true;
    // The second argument makes the new pointer take a reference of its own, so the local one
    // still keeps the task alive for the clean-up below if the push fails.
    if (product_jobs::pushTask(environment, Poco::AutoPtr<tolvan::scheduling::ClientTask>(task, true))) {
        return true;
    }
    m_taskInFlight = false;
    task->taskFinished -= Poco::delegate(this, &CloudSavesBackupDownloadJob::handleTaskFinished);
    unhookFromTaskEvents();
    return false;
}

// The list is swapped out under the lock, and the bindings are destroyed on return, after the lock
// is released. A second call finds an empty list and returns false, so repeated calls do no harm.
bool CloudSavesBackupDownloadJob::unhookFromTaskEvents()
{
    std::vector<std::unique_ptr<TaskEventBinding>> hooks;
    {
        const std::lock_guard lock(m_hooksMutex);
        hooks.swap(m_taskHooks);
    }
    return !hooks.empty();
}

void CloudSavesBackupDownloadJob::handleProgressUpdate(const tolvan::content_system::ProgressUpdate& update)
{
    ProductOperationPhase previous = ProductOperationPhase::None;
    {
        const std::lock_guard lock(m_fieldsMutex);
        // The old phase is read under the same lock as the update; reading it afterwards would
        // give the new phase, and no change would ever be noticed.
        previous = m_tracker->phase();
        m_tracker->updateProgress(
            tolvan::scheduling::PhaseProgress{update.downloadProgress, 0, 0, update.downloadProgress}, update.phase);
    }
    JobEnvironment& environment = *this->environment();
    // The listener is told after the lock is released, since it may ask for the job's
    // presentation, which takes the same mutex.
    environment.jobListener->onJobProgressChanged(jobId());
    if (update.phase == previous) {
        return;
    }
    updatePhase(update.phase);
    // The lambda captures copies, so it depends on neither the job nor the update, even if it is
    // run later.
    const ProductId productId = m_productId;
    const ProductOperationPhase phase = update.phase;
    product_jobs::notifyProductSync(environment, [productId, phase](ProductSyncListener* listener) {
        listener->onSyncPhaseChange({productId, phase});
    });
}

// Only the reason is reported here; the stop itself follows from the task's finished event.
void CloudSavesBackupDownloadJob::handleInstallResult(const JobResult<std::string>& result)
{
    jobWillStop(jobStoppingReasonFor(result.result()));
}

void CloudSavesBackupDownloadJob::handleTaskFinished(Poco::EventArgs&)
{
    endRun();
}

void CloudSavesBackupDownloadJob::endRun()
{
    // The exchange reads and clears the flag in one step. With a separate test and store, the
    // task's end and the abort callback could both pass and report the stop twice.
    if (!m_taskInFlight.exchange(false)) {
        return;
    }
    unhookFromTaskEvents();
    jobStopped();
}

void CloudSavesBackupDownloadJob::stopExecutionImpl()
{
    // The hooks go first so that a late task result does not replace the user's abort as the
    // stopping reason.
    unhookFromTaskEvents();
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    // Without a running task neither the finished event nor the abort callback would come, so the
    // stop is reported directly.
    if (!m_taskInFlight) {
        jobStopped();
        return;
    }
    environment()->subSystemController.abortGameTasks(tolvan::scheduling::SubSystemId::installer, m_productId,
                                                      tolvan::fundamentals::AbortReason::UserRequestedSuspend,
                                                      [this] { endRun(); });
}

// Follows the same path as stopExecutionImpl and gives the job the same stopping reason; what
// differs is the abort reason passed to the installer subsystem, which marks the abort as a
// deletion.
void CloudSavesBackupDownloadJob::deleteImpl()
{
    jobWillStop(JobStoppingReason::AbortOnUserRequest);
    unhookFromTaskEvents();
    if (!m_taskInFlight) {
        jobStopped();
        return;
    }
    environment()->subSystemController.abortGameTasks(tolvan::scheduling::SubSystemId::installer, m_productId,
                                                      tolvan::fundamentals::AbortReason::UserRequestedDelete,
                                                      [this] { endRun(); });
}

void CloudSavesBackupDownloadJob::handleConfigurationChangedCallback(
    const tolvan::product_management::ProductConfiguration& configuration)
{
    // Calling an empty std::function would throw std::bad_function_call, and jobs made from job
    // data have an empty one.
    if (m_configurationCallback) {
        m_configurationCallback(configuration);
    }
}

}  // namespace TolvanClient
