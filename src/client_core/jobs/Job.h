#pragma once

#include "client_core/jobs/JobStoppingReason.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "scheduling/JobRecords.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace TolvanClient {

class JobListener;
class JobRecentProgressTracker;
struct JobEnvironment;

// One long product operation the user sees in the downloads list. Concrete jobs derive from
// QObject first and from Job second.
//
// Threads: the queue calls jobCreated, awake, stopAsync, deleteAsync and
// generateJobPresentationData on its dispatcher thread. The job's own handlers run on the threads
// of its tasks and call jobWillStop, jobStopped, updatePhase and the listener from there. The state
// is read and written under the state mutex, which is never held while the listener is called; the
// phase and the stopping reason are atomics.
class Job {
public:
    Job(std::uint32_t jobId, tolvan::scheduling::JobClassification classification,
        tolvan::scheduling::ProductOperationPhase phase);
    virtual ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    virtual std::shared_ptr<tolvan::scheduling::JobPresentationData> generateJobPresentationData() = 0;
    // A copy: the tracker changes on the threads of the job's tasks.
    virtual JobRecentProgressTracker jobRecentProgressTracker() const = 0;

    std::uint32_t jobId() const { return m_jobId; }
    const tolvan::scheduling::JobClassification& jobClassification() const { return m_classification; }
    tolvan::scheduling::ProductOperationPhase phase() const { return m_phase.load(); }
    tolvan::scheduling::JobState jobState() const;
    JobStoppingReason::JobStoppingReason stoppingReason() const { return m_stoppingReason.load(); }

    // Keeps the environment (once) and prepares the job; what jobCreatedImpl throws leaves it.
    void jobCreated(JobEnvironment* environment);
    // Starts a Scheduled job: Running when awakeImpl agrees, Failed when it refuses; what it
    // throws leaves awake with the job still Scheduled.
    void awake();
    // Suspends a Running job; any other is left as it is with a warning.
    void stopAsync();
    // Cancels the job for good; a job already Deleting is left alone.
    void deleteAsync();
    void jobWillStop(JobStoppingReason::JobStoppingReason reason);
    // The stopping reason of an operation's result; a failure keeps its reason for the job's end
    // line: the result's "reason" parameter, else the result's name.
    void jobWillStopWith(const tolvan::product_management::ProductOperationResultWithParam& result);
    // Why the job failed; empty while it did not.
    std::string failureReason() const;
    // The work has ended: the state follows the recorded stopping reason.
    void jobStopped();
    // A new phase is kept and asks for the list to be saved; the same phase does nothing.
    void updatePhase(tolvan::scheduling::ProductOperationPhase phase);
    void setJobStateAndNotifyListener(tolvan::scheduling::JobState state);

    // "ProductInstall (42) id: 3 state: Running".
    std::string toDebugString() const;

protected:
    // Prepares the job once it belongs to a queue; may throw a std::exception.
    virtual void jobCreatedImpl() = 0;
    // Starts the work; false when it cannot start; may throw a std::exception.
    virtual bool awakeImpl() = 0;
    virtual void stopExecutionImpl() = 0;
    virtual void deleteImpl() = 0;

    // Null until the job is created in a queue.
    JobEnvironment* environment() const { return m_environment.load(); }
    void notifyStateChanged();

private:
    std::atomic<JobEnvironment*> m_environment{nullptr};
    const std::uint32_t m_jobId;
    const tolvan::scheduling::JobClassification m_classification;
    mutable std::mutex m_stateMutex;
    tolvan::scheduling::JobState m_state = tolvan::scheduling::JobState::Scheduled;
    std::atomic<JobStoppingReason::JobStoppingReason> m_stoppingReason{JobStoppingReason::Unknown};
    std::string m_failureReason;  // under the state mutex
    std::atomic<tolvan::scheduling::ProductOperationPhase> m_phase;
};

}  // namespace TolvanClient
