#include "client_core/jobs/JobQueueImpl.h"

#include "client_core/CoreNotification.h"
#include "client_core/JobQueueListener.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "client_core/jobs/Job.h"
#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobFactory.h"
#include "error_handling/TracedError.h"
#include "http/RequestSender.h"
#include "scheduling/JobRecords.h"
#include "service_library/Logger.h"

#include <Poco/AutoPtr.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace TolvanClient {

using tolvan::scheduling::JobState;
using tolvan::service_library::Logger;

namespace {

// Finished jobs stay listed this long.
constexpr std::chrono::microseconds finishedJobLifetime{172'800'000'000};

bool jobQueueIsFinished(JobState state)
{
    return state == JobState::Completed || state == JobState::Failed || state == JobState::Removed;
}

bool jobQueueIsExecuting(JobState state)
{
    return state == JobState::Running || state == JobState::Stopping || state == JobState::Deleting;
}

}  // namespace

JobQueueImpl::ScheduledAsyncRequest::ScheduledAsyncRequest(std::function<void()> function)
    : m_function(std::move(function))
{
}

JobQueueImpl::ScheduledAsyncRequest::~ScheduledAsyncRequest() = default;

void JobQueueImpl::ScheduledAsyncRequest::run() const
{
    if (m_function) {
        m_function();
    }
}

JobQueueImpl::JobQueueImpl(tolvan::scheduling::SubSystemController& controller,
                           tolvan::http::AuthenticatedRequestSender& sender,
                           tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer, JobFactory& factory,
                           const SystemClock& clock)
    : m_environment{controller, sender, this, synchronizer}, m_clock(clock)
{
    initializeFromDatabase(factory);
}

JobQueueImpl::~JobQueueImpl()
{
    // Cleared before the wake-up, so a dispatcher that was never stopped leaves its loop; the empty
    // request reaches it even when it is not waiting at this moment.
    m_running = false;
    m_requests.enqueueNotification(new ScheduledAsyncRequest({}));
    m_requests.wakeUpAll();
    m_dispatcherThread.join();
}

void JobQueueImpl::initializeFromDatabase(JobFactory& factory)
{
    std::vector<std::shared_ptr<JobData>> stored;
    // The result flag is not looked at: whatever the store delivered is used.
    StorageDBSerializer::DeserializeJobList(stored);
    for (const std::shared_ptr<JobData>& data : stored) {
        try {
            m_queuedJobs.push_back(factory.create(*data));
        } catch (const std::exception& error) {
            // Named by id and type number: a type this version cannot build may have no name.
            Logger::Warning("Skipping stored job {} of type {} ({}): it cannot be rebuilt: {}", data->jobId(),
                            static_cast<std::int32_t>(data->jobClassification().jobType()),
                            data->jobClassification().productId().str(), error.what());
            m_loadSkippedJobs = true;
        }
    }
    Logger::Info("JobQueueImpl loaded {} jobs during initialization from database", m_queuedJobs.size());
    dispatchJobListState();
}

void JobQueueImpl::start(bool noUserSignedIn)
{
    if (noUserSignedIn && !m_queuedJobs.empty()) {
        Logger::Info("Cleaning scheduled jobs list ({} jobs) because user is not logged in", m_queuedJobs.size());
        m_queuedJobs.clear();
        serializeJobList();
    }
    m_running = true;
    m_dispatcherThread.start(&JobQueueImpl::runDispatcher, this);
}

void JobQueueImpl::stop()
{
    m_running = false;
}

void JobQueueImpl::scheduleExecution(const std::function<void()>& function)
{
    m_requests.enqueueNotification(new ScheduledAsyncRequest(function));
    const auto depth = static_cast<std::size_t>(m_requests.size());
    std::size_t largest = m_largestRequestDepth.load();
    while (depth > largest && !m_largestRequestDepth.compare_exchange_weak(largest, depth)) {
    }
}

void JobQueueImpl::runDispatcher(void* queue)
{
    static_cast<JobQueueImpl*>(queue)->dispatcher();
}

void JobQueueImpl::dispatcher()
{
    std::set<unsigned int> failed;
    for (const std::shared_ptr<Job>& job : m_queuedJobs) {
        try {
            job->jobCreated(&m_environment);
        } catch (const std::exception& error) {
            // A stop aborts the requests of the set-up under way (the client's requests as the
            // shut-down begins, the queue a moment later): the job is not at fault, and the next
            // start sets it up again from the job list.
            if (!m_running.load() || stopHasBegun(m_environment.requestSender)) {
                Logger::Info("Job '{}' stays in the job list for the next start: the queue stopped during its "
                             "set-up ({}).",
                             job->toDebugString(), tolvan::error_handling::shortErrorMessage(error));
                continue;
            }
            Logger::Error("Removing job '{}' due to error in deserialization process: {}", job->toDebugString(),
                          error.what());
            failed.insert(job->jobId());
        }
    }
    for (const unsigned int jobId : failed) {
        deleteJob(jobId);
    }
    if (!currentlyExecutingJob()) {
        awakeNextJob();
    }
    dispatchJobListState();
    // The file already holds the queue unless the start dropped a job. A save that is not needed
    // would only wait for another program's lock before the first request is served.
    if (m_loadSkippedJobs || !failed.empty()) {
        serializeJobList();
    }

    for (;;) {
        const Poco::AutoPtr<Poco::Notification> request(m_requests.waitDequeueNotification());
        if (request) {
            // A failing request must not end the only thread that serves the queue.
            try {
                static_cast<const ScheduledAsyncRequest&>(*request).run();
            } catch (const std::exception& error) {
                Logger::Error("A job queue request failed: {}", error.what());
            }
        }
        if (!m_running.load()) {
            break;
        }
    }
    serializeJobList();
}

void JobQueueImpl::awakeNextJob()
{
    // Once the client has aborted its requests (its stop has begun, the queue stops a moment
    // later) a job that woke would only fail for it.
    if (!m_running.load() || m_queuedJobs.empty() || m_environment.requestSender.hasAbortedAllRequests()) {
        return;
    }
    const std::shared_ptr<Job> head = m_queuedJobs.front();
    if (head->jobState() != JobState::Scheduled) {
        return;
    }
    try {
        head->awake();
    } catch (const std::exception& error) {
        Logger::Error("Awaking job '{}' failed. Requesting removal. {}", head->toDebugString(), error.what());
        removeJob(head->jobId());
    }
}

void JobQueueImpl::addJob(std::shared_ptr<Job> job,
                          const std::function<void(const tolvan::fundamentals::Optional<std::string>&)>& stored)
{
    const auto tell = [&stored](tolvan::fundamentals::Optional<std::string> failure) {
        if (stored) {
            stored(failure);
        }
    };
    if (const std::shared_ptr<Job> listed = findJob(job->jobClassification())) {
        Logger::Error("Attempting to schedule job {} without previously removing job {}. Not scheduling.",
                      job->toDebugString(), listed->toDebugString());
        tell(std::string("a job of the same kind for the product is still in the queue"));
        return;
    }
    Logger::Info("Adding job {}.", job->toDebugString());
    m_queuedJobs.push_back(job);
    // The list is published once the job has been created, so a job whose creation fails never
    // reaches the downloads list.
    tolvan::fundamentals::Optional<std::string> failure;
    try {
        job->jobCreated(&m_environment);
        if (jobQueueIsFinished(job->jobState()) || job->jobState() == JobState::Stopping) {
            const std::string reason = job->failureReason();
            failure = reason.empty() ? std::string("its set-up failed; the running client's log says why") : reason;
        }
    } catch (const std::exception& error) {
        Logger::Error("Removing job '{}' due to error in creation process: {}", job->toDebugString(), error.what());
        deleteJob(job->jobId());
        failure = tolvan::error_handling::shortErrorMessage(error);
    }
    dispatchJobListState();
    const auto notStored = StorageDBSerializer::TrySerializeJobList(listedJobs());
    if (notStored && !failure && findJob(job->jobId())) {
        // A job the list does not hold would be lost at the next start, though it was said to be
        // scheduled: it goes again, as a cancelled one does, and no later save stores it, so that
        // the answer "not scheduled" holds for the next start too.
        Logger::Warning("The job {} is taken out of the queue again: {}.", job->toDebugString(), *notStored);
        m_unlistedJobs.insert(job->jobId());
        removeJob(job->jobId());
        failure = notStored;
    }
    tell(failure);
    if (!currentlyExecutingJob()) {
        awakeNextJob();
    }
}

void JobQueueImpl::onJobStateChangedImpl(unsigned int jobId)
{
    const std::shared_ptr<Job> job = findJob(jobId);
    if (!job) {
        return;
    }
    Logger::Info("Job '{}' state changed", job->toDebugString());
    if (jobQueueIsFinished(job->jobState())) {
        deleteJob(jobId);
        m_finishedJobs.push_back(FinishedJob{job, m_clock.now()});
    }
    if (!currentlyExecutingJob()) {
        awakeNextJob();
    }
    dispatchJobListState();
    serializeJobList();
}

void JobQueueImpl::removeJob(unsigned int jobId)
{
    const std::shared_ptr<Job> job = findJob(jobId);
    if (!job) {
        Logger::Warning("Job {} removal requested, but that job cannot be found", jobId);
        return;
    }
    if (jobQueueIsFinished(job->jobState())) {
        Logger::Info("Job '{}' removal requested, but it is finished - removing immediately.", job->toDebugString());
        deleteJob(jobId);
        dispatchJobListState();
        return;
    }
    Logger::Info("Job '{}' removal requested - waiting for job stop.", job->toDebugString());
    job->deleteAsync();
}

void JobQueueImpl::deleteJob(const unsigned int& jobId)
{
    const unsigned int id = jobId;
    m_unlistedJobs.erase(id);
    if (const auto queued = std::find_if(m_queuedJobs.begin(), m_queuedJobs.end(),
                                         [id](const auto& job) { return job->jobId() == id; });
        queued != m_queuedJobs.end()) {
        m_queuedJobs.erase(queued);
    }
    if (const auto finished = std::find_if(m_finishedJobs.begin(), m_finishedJobs.end(),
                                           [id](const FinishedJob& entry) { return entry.job->jobId() == id; });
        finished != m_finishedJobs.end()) {
        m_finishedJobs.erase(finished);
    }
}

void JobQueueImpl::removeAllScheduledJobs()
{
    std::vector<unsigned int> ids;
    ids.reserve(m_queuedJobs.size());
    for (const std::shared_ptr<Job>& job : m_queuedJobs) {
        ids.push_back(job->jobId());
    }
    for (const unsigned int jobId : ids) {
        removeJob(jobId);
    }
    dispatchJobListState();
    serializeJobList();
}

void JobQueueImpl::removeFinishedJobs()
{
    if (m_finishedJobs.empty()) {
        return;
    }
    Logger::Info("Removing {} old finished jobs from list", m_finishedJobs.size());
    std::vector<unsigned int> ids;
    for (const FinishedJob& entry : m_finishedJobs) {
        ids.push_back(entry.job->jobId());
    }
    for (const unsigned int jobId : ids) {
        deleteJob(jobId);
    }
    dispatchJobListState();
}

void JobQueueImpl::removeOldFinishedJobs()
{
    const auto now = m_clock.now();
    std::vector<unsigned int> ids;
    for (const FinishedJob& entry : m_finishedJobs) {
        if (now - entry.finishedAt > finishedJobLifetime) {
            ids.push_back(entry.job->jobId());
        }
    }
    if (ids.empty()) {
        return;
    }
    Logger::Info("Removing {} old finished jobs from list", ids.size());
    for (const unsigned int jobId : ids) {
        deleteJob(jobId);
    }
    dispatchJobListState();
}

void JobQueueImpl::reorderJobs(const std::vector<unsigned int>& jobIds)
{
    std::string idsText;
    for (const unsigned int jobId : jobIds) {
        idsText += (idsText.empty() ? "" : ", ") + std::to_string(jobId);
    }
    Logger::Info("Reordering jobs with ids: [{}]", idsText);
    if (m_queuedJobs.empty()) {
        Logger::Warning("Cannot reorder jobs if no jobs are scheduled. Ignoring request");
        return;
    }
    if (jobIds.empty()) {
        Logger::Warning("Cannot reorder jobs if no jobs are supplied. Ignoring request");
        return;
    }
    const std::shared_ptr<Job> executing = currentlyExecutingJob();
    const bool stopExecuting = executing && executing == m_queuedJobs.front() && executing->jobId() != jobIds.front();

    std::vector<std::shared_ptr<Job>> remaining = m_queuedJobs;
    std::vector<std::shared_ptr<Job>> reordered;
    reordered.reserve(remaining.size());
    for (const unsigned int jobId : jobIds) {
        const auto found = std::find_if(remaining.begin(), remaining.end(),
                                        [jobId](const auto& job) { return job->jobId() == jobId; });
        if (found != remaining.end()) {
            reordered.push_back(*found);
            remaining.erase(found);
        }
    }
    reordered.insert(reordered.end(), remaining.begin(), remaining.end());
    m_queuedJobs = std::move(reordered);

    if (stopExecuting) {
        // Its state reports awake the new head and save the list.
        executing->stopAsync();
    } else {
        serializeJobList();
    }
}

std::shared_ptr<Job> JobQueueImpl::findJob(const unsigned int& jobId) const
{
    const unsigned int id = jobId;
    for (const std::shared_ptr<Job>& job : m_queuedJobs) {
        if (job->jobId() == id) {
            return job;
        }
    }
    for (const FinishedJob& entry : m_finishedJobs) {
        if (entry.job->jobId() == id) {
            return entry.job;
        }
    }
    return nullptr;
}

std::shared_ptr<Job> JobQueueImpl::findJob(const tolvan::scheduling::JobClassification& classification) const
{
    for (const std::shared_ptr<Job>& job : m_queuedJobs) {
        if (job->jobClassification() == classification) {
            return job;
        }
    }
    for (const FinishedJob& entry : m_finishedJobs) {
        if (entry.job->jobClassification() == classification) {
            return entry.job;
        }
    }
    return nullptr;
}

std::shared_ptr<Job> JobQueueImpl::currentlyExecutingJob() const
{
    for (const std::shared_ptr<Job>& job : m_queuedJobs) {
        if (jobQueueIsExecuting(job->jobState())) {
            return job;
        }
    }
    return nullptr;
}

JobQueueImpl::PresentationList JobQueueImpl::generateJobPresentationDataList() const
{
    PresentationList list;
    list.reserve(m_finishedJobs.size() + m_queuedJobs.size());
    for (const FinishedJob& entry : m_finishedJobs) {
        list.push_back(entry.job->generateJobPresentationData());
    }
    for (const std::shared_ptr<Job>& job : m_queuedJobs) {
        list.push_back(job->generateJobPresentationData());
    }
    return list;
}

void JobQueueImpl::dispatchJobListState()
{
    PresentationList list = generateJobPresentationDataList();
    listEvent.notify(this, list);
    dispatchJobEvent([list](JobEventHandler* handler) {
        handler->handleNotificationFromJob(makeCoreNotification<JobQueueListener>(
            [list](JobQueueListener* listener) { listener->onJobQueueStateChanged(list); }));
    });
}

void JobQueueImpl::serializeJobList()
{
    StorageDBSerializer::SerializeJobList(listedJobs());
}

std::vector<std::shared_ptr<Job>> JobQueueImpl::listedJobs() const
{
    std::vector<std::shared_ptr<Job>> listed;
    listed.reserve(m_queuedJobs.size());
    std::copy_if(m_queuedJobs.begin(), m_queuedJobs.end(), std::back_inserter(listed),
                 [this](const std::shared_ptr<Job>& job) { return m_unlistedJobs.count(job->jobId()) == 0; });
    return listed;
}

void JobQueueImpl::onJobStateChanged(unsigned int jobId)
{
    scheduleExecution([this, jobId] { onJobStateChangedImpl(jobId); });
}

void JobQueueImpl::onJobProgressChanged(unsigned int)
{
    // Progress arrives far faster than the downloads list can show it: reports that arrive while a
    // publication is still waiting are served by that one, which reads the progress when it runs.
    // The request queue stays short however fast the jobs report.
    if (m_progressPublicationPending.exchange(true)) {
        return;
    }
    scheduleExecution([this] {
        m_progressPublicationPending = false;
        dispatchJobListState();
    });
}

void JobQueueImpl::onJobSerializationRequired(unsigned int)
{
    scheduleExecution([this] { serializeJobList(); });
}

void JobQueueImpl::dispatchJobEvent(const JobEventFunction& event)
{
    scheduleExecution([this, event] { dispatchJobEventImpl(event); });
}

void JobQueueImpl::dispatchNotification(CoreNotificationBase notification)
{
    // Held until the request has run, so a notification that is not passed on is still destroyed.
    auto held = std::make_shared<const CoreNotificationBase>(std::move(notification));
    scheduleExecution([this, held] {
        dispatchJobEventImpl([held](JobEventHandler* handler) {
            // Every handler takes over a copy of its own.
            handler->handleNotificationFromJob(*held);
        });
    });
}

void JobQueueImpl::dispatchJobEventImpl(const JobEventFunction& event)
{
    if (!m_running.load()) {
        return;
    }
    JobEventFunction copy = event;
    jobEvent.notify(this, copy);
}

}  // namespace TolvanClient
