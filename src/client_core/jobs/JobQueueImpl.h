#pragma once

#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobListener.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "threads/Thread.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tolvan::scheduling {
class JobClassification;
struct JobPresentationData;
}  // namespace tolvan::scheduling

namespace TolvanClient {

class Job;
class JobFactory;

// The job queue: the ordered list of unfinished jobs, of which only the head runs, and the jobs
// finished in the last 48 hours. Every operation that touches a job runs on the dispatcher thread
// "JobQueueImpl", one request at a time in the order they were posted; the queue saves its list
// after every change the store keeps and publishes it after every change the user sees. Only the
// constructor, start, stop, scheduleExecution and the JobListener operations may be called from
// other threads; the rest runs in requests.
class JobQueueImpl : public JobListener {
public:
    using PresentationList = std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>;
    using JobEventFunction = std::function<void(JobEventHandler*)>;
    using SystemClock = tolvan::fundamentals::SimpleClock<std::chrono::system_clock>;

    struct FinishedJob {
        std::shared_ptr<Job> job;
        std::chrono::system_clock::time_point finishedAt;
    };

    // One posted request.
    class ScheduledAsyncRequest : public Poco::Notification {
    public:
        explicit ScheduledAsyncRequest(std::function<void()> function);
        void run() const;

    private:
        ~ScheduledAsyncRequest() override;
        std::function<void()> m_function;
    };

    // Raised on the dispatcher thread with every published list.
    Poco::BasicEvent<PresentationList> listEvent;
    // Raised on the dispatcher thread with every call for the client core.
    Poco::BasicEvent<JobEventFunction, Poco::FastMutex> jobEvent;

    // Loads the stored list and rebuilds its jobs; a job that cannot be rebuilt is left out with a
    // warning. Finished jobs age by `clock`.
    JobQueueImpl(tolvan::scheduling::SubSystemController& controller, tolvan::http::AuthenticatedRequestSender& sender,
                 tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer, JobFactory& factory,
                 const SystemClock& clock);
    // Stops the dispatcher if stop() was not called and waits for it to end.
    ~JobQueueImpl() override;
    JobQueueImpl(const JobQueueImpl&) = delete;
    JobQueueImpl& operator=(const JobQueueImpl&) = delete;

    // `noUserSignedIn` empties the loaded list first.
    void start(bool noUserSignedIn);
    // Clears the running flag: no job is awoken, no job event or notification is passed on, and
    // the dispatcher ends after the next request. Does not wait.
    void stop();
    void scheduleExecution(const std::function<void()>& function);

    // Sets the job up, stores the list and tells `stored` (when given) what came of it; a job
    // whose list could not be stored is removed again.
    void addJob(std::shared_ptr<Job> job,
                const std::function<void(const tolvan::fundamentals::Optional<std::string>&)>& stored = {});
    void removeJob(unsigned int jobId);
    void deleteJob(const unsigned int& jobId);
    void removeAllScheduledJobs();
    void removeFinishedJobs();
    void removeOldFinishedJobs();
    void reorderJobs(const std::vector<unsigned int>& jobIds);
    void awakeNextJob();

    std::shared_ptr<Job> findJob(const unsigned int& jobId) const;
    std::shared_ptr<Job> findJob(const tolvan::scheduling::JobClassification& classification) const;
    std::shared_ptr<Job> currentlyExecutingJob() const;
    PresentationList generateJobPresentationDataList() const;
    void dispatchJobListState();
    void serializeJobList();
    // The queued jobs the job list holds: all but those a command was told could not be scheduled.
    std::vector<std::shared_ptr<Job>> listedJobs() const;
    JobEnvironment* getJobEnvironment() { return &m_environment; }

    void onJobStateChanged(unsigned int jobId) override;
    void onJobProgressChanged(unsigned int jobId) override;
    void onJobSerializationRequired(unsigned int jobId) override;
    void dispatchJobEvent(const JobEventFunction& event) override;
    void dispatchNotification(CoreNotificationBase notification) override;

    // The most requests that ever waited at once.
    std::size_t largestRequestDepth() const { return m_largestRequestDepth.load(); }

private:
    static void runDispatcher(void* queue);
    void initializeFromDatabase(JobFactory& factory);
    void dispatcher();
    void onJobStateChangedImpl(unsigned int jobId);
    void dispatchJobEventImpl(const JobEventFunction& event);

    std::atomic<bool> m_running{false};
    Poco::NotificationQueue m_requests;
    tolvan::threads::Thread m_dispatcherThread{"JobQueueImpl"};
    std::vector<std::shared_ptr<Job>> m_queuedJobs;
    // The load skipped a stored job: the file holds one that the queue does not, until it is saved.
    bool m_loadSkippedJobs = false;
    std::vector<FinishedJob> m_finishedJobs;
    // Jobs whose first save failed, answered as not scheduled: they stay queued until their removal
    // ends, but no later save stores them (a next start would otherwise do what was refused).
    std::set<unsigned int> m_unlistedJobs;
    JobEnvironment m_environment;
    const SystemClock& m_clock;
    std::atomic<std::size_t> m_largestRequestDepth{0};
    // A publication for progress reports is waiting in the request queue.
    std::atomic<bool> m_progressPublicationPending{false};
};

}  // namespace TolvanClient
