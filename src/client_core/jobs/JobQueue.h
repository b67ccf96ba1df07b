#pragma once

#include "fundamentals/EventForwarder.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "scheduling/JobRecords.h"
#include "scheduling/JobType.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>
#include <Poco/Timer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::scheduling {
class SubSystemController;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}

namespace tolvan::client_base {
class ExtrasId;
}

namespace tolvan::fundamentals {
class GameReleaseKey;
class ProductId;
namespace language {
class Language;
}
}  // namespace tolvan::fundamentals

namespace tolvan::product_management {
class ProductConfiguration;
struct ProductBuildIdentification;
}  // namespace tolvan::product_management

namespace tolvan::website_data_legacy {
struct ProductDetails;
}

namespace Poco {
class Path;
}

namespace TolvanClient {

class Job;
class JobEventHandler;
class JobFactory;
class JobQueueImpl;
class JobRecentProgressTracker;

// The face of the job queue that the client core holds: it gives jobs their ids, refuses
// duplicates before they reach the queue, posts removals and reorders, answers from its copy of the
// last published list, clears old finished jobs once a minute and passes the jobs' calls on to the
// core (jobEvent, raised on the dispatcher thread). Any thread.
class JobQueue {
public:
    using PresentationList = std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>>;
    using JobEventFunction = std::function<void(JobEventHandler*)>;
    // What came of setting up and storing an added job: nothing when both succeeded, else why not.
    using JobStored = std::function<void(const tolvan::fundamentals::Optional<std::string>& failure)>;

    Poco::BasicEvent<JobEventFunction, Poco::FastMutex> jobEvent;

    // Loads the stored list; finished jobs age by `clock`.
    JobQueue(tolvan::scheduling::SubSystemController& controller, JobFactory& factory,
             tolvan::http::AuthenticatedRequestSender& sender,
             tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer,
             const tolvan::fundamentals::SimpleClock<std::chrono::system_clock>& clock =
                 tolvan::fundamentals::systemChronoClock);
    // Call stop() first.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // `noUserSignedIn` empties the stored list first.
    void start(bool noUserSignedIn);
    void stop();

    // Each builds its job with a new id in phase None and adds it as addJobAsync does. The install
    // job's game name is the title of the details, when they have one; a relative prefix throws.
    tolvan::scheduling::JobAddingResult
    addInstallProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                         bool desktopShortcut, bool autoUpdateEnabled, const Poco::Path& installationPrefix,
                         const tolvan::website_data_legacy::ProductDetails& details,
                         const JobRecentProgressTracker& tracker, JobStored stored = {});
    tolvan::scheduling::JobAddingResult
    addUpdateProductJob(const tolvan::product_management::ProductBuildIdentification& identification,
                        const JobRecentProgressTracker& tracker, bool isVerifying);
    tolvan::scheduling::JobAddingResult
    addExtrasDownloadJob(tolvan::fundamentals::ProductId productId, tolvan::fundamentals::ProductId dlcId,
                         tolvan::client_base::ExtrasId extrasId, std::string downloadTitle,
                         std::vector<std::string> fileIds, const tolvan::fundamentals::language::Language& language,
                         const JobRecentProgressTracker& tracker,
                         const tolvan::fundamentals::GameReleaseKey& parentGameReleaseKey);
    tolvan::scheduling::JobAddingResult addCloudSavesBackupDownloadJob(
        tolvan::fundamentals::ProductId productId, const tolvan::fundamentals::language::Language& language,
        const JobRecentProgressTracker& tracker,
        std::function<void(const tolvan::product_management::ProductConfiguration&)> callback);
    // Lists the job unless one of its classification is queued or running (ErrorDuplicateJob); a
    // finished one is forgotten first. The dispatcher thread then sets the job up and stores the
    // list, and calls `stored` (when given) with what came of that: nothing when the job is set up
    // and stored, else why not; a job that could not be stored is taken out of the queue again, so
    // that no job runs that a restart would not find. Not called when the client stops first.
    tolvan::scheduling::JobAddingResult addJobAsync(const std::shared_ptr<Job>& job, JobStored stored = {});
    void removeJobAsync(unsigned int jobId);
    void removeAllScheduledJobsAsync();
    void removeFinishedJobsAsync();
    void reorderJobsAsync(const std::vector<unsigned int>& jobIds);

    std::shared_ptr<tolvan::scheduling::JobPresentationData>
    findJob(const tolvan::scheduling::JobClassification& classification) const;
    // A listed job of the type for the product that is queued or running, whatever else its
    // classification holds; empty when there is none. A job asked for is listed from the moment
    // addJobAsync returns (as scheduled), so that a decision made right after it sees it.
    std::shared_ptr<tolvan::scheduling::JobPresentationData>
    findBusyJob(tolvan::scheduling::JobType jobType, const tolvan::fundamentals::ProductId& productId) const;
    bool isBusy() const;
    std::uint32_t generateNextJobId();

    // Takes the published list; runs on the dispatcher thread.
    void handleJobListStateChanged(PresentationList& list);
    // The clean-up timer's callback: asks the queue to clear the finished jobs older than 48 hours.
    void removeOldFinishedJobs(Poco::Timer& timer);

    JobFactory& jobFactory() { return m_jobFactory; }
    // The most requests that ever waited for the dispatcher at once.
    std::size_t largestRequestDepth() const;

private:
    void takeList(const PresentationList& list);

    JobFactory& m_jobFactory;
    std::unique_ptr<JobQueueImpl> m_implementation;
    Poco::Timer m_cleanUpTimer{60000, 60000};
    mutable std::mutex m_mutex;
    PresentationList m_presentationList;
    // The jobs asked for whose addition the dispatcher has not carried out yet, by id; shared with
    // the dispatcher's requests, which take them out once done.
    struct PostedJobs {
        std::mutex mutex;
        std::vector<std::shared_ptr<tolvan::scheduling::JobPresentationData>> jobs;
    };
    std::shared_ptr<PostedJobs> m_posted = std::make_shared<PostedJobs>();
    // The listed jobs and those asked for; call with m_mutex held.
    PresentationList knownJobs() const;
    std::uint32_t m_lastJobId = 0;
    tolvan::fundamentals::EventForwarder m_eventForwarder;
};

}  // namespace TolvanClient
