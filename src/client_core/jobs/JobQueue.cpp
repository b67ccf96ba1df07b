/*
 * Lets callers on different threads add, remove, reorder and look up jobs, while the changes
 * themselves run as requests on the dispatcher thread. Lookups are answered from two sources: a
 * copy of the last published list, replaced whenever the implementation raises its list event, and
 * a record of jobs posted but not yet added. The copy and the id counter are guarded by one mutex,
 * the record by another; where both are needed, the copy's is taken first.
 */
#include "client_core/jobs/JobQueue.h"

#include "client_core/jobs/CloudSavesBackupDownloadJob.h"
#include "client_core/jobs/ExtrasDownloadJob.h"
#include "client_core/jobs/InstallProductJob.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobFactory.h"
#include "client_core/jobs/JobQueueImpl.h"
#include "client_core/jobs/UpdateProductJob.h"
#include "product_management/ProductBuildIdentification.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace TolvanClient {

using tolvan::scheduling::JobAddingCode;
using tolvan::scheduling::JobAddingResult;
using tolvan::scheduling::JobState;
using tolvan::service_library::Logger;

namespace {

// The states in which a job still holds its place. addJobAsync treats any other state as finished
// and forgets such a job to make room for a new one, so a new state that means work under way has
// to be added here.
bool jobQueueFrontIsBusy(JobState state)
{
    return state == JobState::Scheduled || state == JobState::Running || state == JobState::Stopping ||
           state == JobState::Deleting;
}

}  // namespace

JobQueue::JobQueue(tolvan::scheduling::SubSystemController& controller, JobFactory& factory,
                   tolvan::http::AuthenticatedRequestSender& sender,
                   tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer,
                   const tolvan::fundamentals::SimpleClock<std::chrono::system_clock>& clock)
    : m_jobFactory(factory),
      m_implementation(std::make_unique<JobQueueImpl>(controller, sender, synchronizer, factory, clock))
{
    m_implementation->listEvent += Poco::delegate(this, &JobQueue::handleJobListStateChanged);
    // Copies the list once by hand, so that lookups and the id counter already know the stored
    // jobs before the first list event arrives.
    takeList(m_implementation->generateJobPresentationDataList());
    m_eventForwarder.bind(m_implementation->jobEvent, jobEvent);
}

// The clean-up timer's callback uses the implementation, so the timer has to be gone before it;
// keep m_cleanUpTimer declared after m_implementation.
JobQueue::~JobQueue()
{
    m_implementation->listEvent -= Poco::delegate(this, &JobQueue::handleJobListStateChanged);
    // The forwarder, the list and the timer go first (members in reverse order), the
    // implementation after them.
}

void JobQueue::start(bool noUserSignedIn)
{
    m_implementation->start(noUserSignedIn);
    // The timer first fires a minute after this call and then every minute, so jobs that grew old
    // while the client was closed are not cleared at once.
    m_cleanUpTimer.start(Poco::TimerCallback<JobQueue>(*this, &JobQueue::removeOldFinishedJobs));
}

void JobQueue::stop()
{
    m_implementation->stop();
}

JobAddingResult
JobQueue::addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                               bool desktopShortcut, bool autoUpdateEnabled, const Poco::Path& installationPrefix,
                               const tolvan::website_data_legacy::ProductDetails& details,
                               const JobRecentProgressTracker& tracker, JobStored stored)
{
    // A missing title gives an empty game name. The id is drawn before the duplicate check, so a
    // refused job uses one up: if it had 8, the next job gets 9.
    return addJobAsync(std::make_shared<InstallProductJob>(
                           generateNextJobId(), identification.productId,
                           details.title ? *details.title : std::string(), identification.dlcs, identification.language,
                           desktopShortcut, autoUpdateEnabled, identification.branch, installationPrefix, details,
                           tracker, tolvan::scheduling::ProductOperationPhase::None),
                       std::move(stored));
}

JobAddingResult
JobQueue::addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                              const JobRecentProgressTracker& tracker, bool isVerifying)
{
    return addJobAsync(std::make_shared<UpdateProductJob>(generateNextJobId(), identification, tracker, isVerifying,
                                                          tolvan::scheduling::ProductOperationPhase::None));
}

JobAddingResult JobQueue::addExtrasDownloadJob(tolvan::fundamentals::ProductId productId,
                                               tolvan::fundamentals::ProductId dlcId,
                                               tolvan::client_base::ExtrasId extrasId, std::string downloadTitle,
                                               std::vector<std::string> fileIds,
                                               const tolvan::fundamentals::language::Language& language,
                                               const JobRecentProgressTracker& tracker,
                                               const tolvan::fundamentals::GameReleaseKey& parentGameReleaseKey)
{
    // This is the factory's template overload, which builds the job straight from these arguments;
    // the virtual one that takes stored data is not involved.
    return addJobAsync(m_jobFactory.create<ExtrasDownloadJob>(
        generateNextJobId(), std::move(productId), std::move(dlcId), std::move(extrasId), std::move(downloadTitle),
        std::move(fileIds), language, tracker, tolvan::scheduling::ProductOperationPhase::None, parentGameReleaseKey));
}

JobAddingResult JobQueue::addCloudSavesBackupDownloadJob(
    tolvan::fundamentals::ProductId productId, const tolvan::fundamentals::language::Language& language,
    const JobRecentProgressTracker& tracker,
    std::function<void(const tolvan::product_management::ProductConfiguration&)> callback)
{
    return addJobAsync(m_jobFactory.create<CloudSavesBackupDownloadJob>(
        generateNextJobId(), std::move(productId), language, tracker, tolvan::scheduling::ProductOperationPhase::None,
        CloudSavesBackupDownloadJob::ConfigurationCallback(std::move(callback))));
}

// Decides on the caller's thread and leaves the adding to the dispatcher. A returned job id
// therefore means the job was accepted, not that it has been stored; only the callback tells that.
JobAddingResult JobQueue::addJobAsync(const std::shared_ptr<Job>& job, JobStored stored)
{
    // Looked up before the job's own entry is recorded below: that entry has the state Scheduled
    // and could otherwise be taken for a duplicate of itself.
    std::shared_ptr<tolvan::scheduling::JobPresentationData> listed = findJob(job->jobClassification());
    JobQueueImpl* const implementation = m_implementation.get();
    // Seen as scheduled until the dispatcher has added it (or not): a command decided meanwhile
    // meets it, not a game with nothing under way.
    auto posted = job->generateJobPresentationData();
    posted->state = JobState::Scheduled;
    {
        const std::lock_guard lock(m_posted->mutex);
        m_posted->jobs.push_back(posted);
    }
    // Taken out of the record as the dispatcher tells what came of it, before anyone hears: by then
    // its list shows the job stored, or no longer.
    JobStored told = [stored = std::move(stored), postedJobs = m_posted,
                      posted](const tolvan::fundamentals::Optional<std::string>& failure) {
        {
            // The lock ends with this block, before the callback runs. The mutex is not recursive,
            // so a callback that looks up a job would deadlock if it were still held. The record
            // is captured as a shared pointer, so it outlives this object's own hold on it.
            const std::lock_guard lock(postedJobs->mutex);
            std::erase(postedJobs->jobs, posted);
        }
        if (stored) {
            stored(failure);
        }
    };
    auto add = [implementation, job, told = std::move(told)] { implementation->addJob(job, told); };
    if (!listed) {
        implementation->scheduleExecution(std::move(add));
        return JobAddingResult(job->jobId());
    }
    if (jobQueueFrontIsBusy(listed->state)) {
        {
            // No add request will be posted, so nothing else would take the entry out. Left in, it
            // would show a scheduled job that never runs.
            const std::lock_guard lock(m_posted->mutex);
            std::erase(m_posted->jobs, posted);
        }
        Logger::Info("Job {} is already queued, not queuing another job of type {}", listed->toDebugString(),
                     job->jobClassification().toDebugString());
        // The callback is not called for a refused job; the returned code is the only answer.
        return JobAddingResult(JobAddingCode::ErrorDuplicateJob);
    }
    Logger::Info("Job {} is finished, forgetting and scheduling new job of type {}", listed->toDebugString(),
                 job->jobClassification().toDebugString());
    const unsigned int finishedId = listed->jobId;
    // Posted ahead of the add, and requests run in the order they arrive, so the finished job is
    // removed before the new one is added. Only its id is captured.
    implementation->scheduleExecution([implementation, finishedId] { implementation->removeJob(finishedId); });
    implementation->scheduleExecution(std::move(add));
    return JobAddingResult(job->jobId());
}

void JobQueue::removeJobAsync(unsigned int jobId)
{
    JobQueueImpl* const implementation = m_implementation.get();
    implementation->scheduleExecution([implementation, jobId] { implementation->removeJob(jobId); });
}

void JobQueue::removeAllScheduledJobsAsync()
{
    JobQueueImpl* const implementation = m_implementation.get();
    implementation->scheduleExecution([implementation] { implementation->removeAllScheduledJobs(); });
}

void JobQueue::removeFinishedJobsAsync()
{
    JobQueueImpl* const implementation = m_implementation.get();
    implementation->scheduleExecution([implementation] { implementation->removeFinishedJobs(); });
}

void JobQueue::reorderJobsAsync(const std::vector<unsigned int>& jobIds)
{
    JobQueueImpl* const implementation = m_implementation.get();
    // The ids are copied into the request, since the caller's vector may be gone by the time the
    // dispatcher runs it.
    implementation->scheduleExecution([implementation, jobIds] { implementation->reorderJobs(jobIds); });
}

// Merges the two sources by job id, published entries first. With 4 and 5 published and 5 and 6
// posted, the result is 4, 5, 6, and 5 shows the published state. The vector is a copy, but the
// entries are shared with the sources.
JobQueue::PresentationList JobQueue::knownJobs() const
{
    PresentationList known = m_presentationList;
    const std::lock_guard lock(m_posted->mutex);
    for (const auto& posted : m_posted->jobs) {
        // Once added, the dispatcher's list holds it with its own state.
        const bool listed = std::any_of(known.begin(), known.end(),
                                        [&posted](const auto& entry) { return entry->jobId == posted->jobId; });
        if (!listed) {
            known.push_back(posted);
        }
    }
    return known;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData>
JobQueue::findJob(const tolvan::scheduling::JobClassification& classification) const
{
    const std::lock_guard lock(m_mutex);
    for (const auto& entry : knownJobs()) {
        if (entry->classification == classification) {
            return entry;
        }
    }
    return nullptr;
}

std::shared_ptr<tolvan::scheduling::JobPresentationData>
JobQueue::findBusyJob(tolvan::scheduling::JobType jobType, const tolvan::fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    for (const auto& entry : knownJobs()) {
        // The state is tested together with type and product, so a finished job for the same
        // product does not end the search before a busy one further on.
        if (entry->classification.jobType() == jobType && entry->classification.productId() == productId &&
            jobQueueFrontIsBusy(entry->state)) {
            return entry;
        }
    }
    return nullptr;
}

bool JobQueue::isBusy() const
{
    const std::lock_guard lock(m_mutex);
    for (const auto& entry : m_presentationList) {
        if (jobQueueFrontIsBusy(entry->state)) {
            return true;
        }
    }
    return false;
}

// Counts up before returning, so the first id is 1 when no jobs were stored.
std::uint32_t JobQueue::generateNextJobId()
{
    const std::lock_guard lock(m_mutex);
    return ++m_lastJobId;
}

void JobQueue::handleJobListStateChanged(PresentationList& list)
{
    takeList(list);
}

void JobQueue::takeList(const PresentationList& list)
{
    const std::lock_guard lock(m_mutex);
    m_presentationList = list;
    for (const auto& entry : m_presentationList) {
        // Keeps the counter at or above every listed id, so new jobs never reuse one. With stored
        // jobs 5 and 6 and the counter at 0, job 5 raises it to 6, job 6 leaves it there, and the
        // next id is 7. The counter never goes down, so removing the newest job does not free its
        // id during this run.
        if (entry->jobId > m_lastJobId) {
            m_lastJobId = entry->jobId + 1;
        }
    }
}

// Runs on the timer's thread, so it only posts the request; the jobs themselves are touched on the
// dispatcher thread.
void JobQueue::removeOldFinishedJobs(Poco::Timer&)
{
    JobQueueImpl* const implementation = m_implementation.get();
    implementation->scheduleExecution([implementation] { implementation->removeOldFinishedJobs(); });
}

std::size_t JobQueue::largestRequestDepth() const
{
    return m_implementation->largestRequestDepth();
}

}  // namespace TolvanClient
