#include "client_core/jobs/Job.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

#include "client_core/jobs/JobData.h"
#include "client_core/jobs/JobEnvironment.h"
#include "client_core/jobs/JobEventHandler.h"
#include "client_core/jobs/JobListener.h"
#include "client_core/jobs/JobRecentProgressTracker.h"
#include "fundamentals/EnumTraits.h"
#include "http/RequestSender.h"
#include "product_management/ProductOperationResult.h"
#include "service_library/Logger.h"

#include <string>
#include <utility>

namespace TolvanClient {

using tolvan::scheduling::JobState;
using tolvan::service_library::Logger;

JobStoppingReason::JobStoppingReason jobStoppingReasonFor(tolvan::product_management::ProductOperationResult result)
{
    using tolvan::product_management::ProductOperationResult;
    switch (result) {
    case ProductOperationResult::Success:
        return JobStoppingReason::Success;
    case ProductOperationResult::ClientShutdown:
        return JobStoppingReason::ClientShutdown;
    case ProductOperationResult::AbortOnUserRequest:
        return JobStoppingReason::AbortOnUserRequest;
    default:
        return JobStoppingReason::Failure;
    }
}

JobData::JobData(std::uint32_t jobId, tolvan::scheduling::JobClassification classification)
    : m_jobId(jobId), m_classification(std::move(classification))
{
}

JobData::~JobData() = default;

JobListener::~JobListener() = default;

Job::Job(std::uint32_t jobId, tolvan::scheduling::JobClassification classification,
         tolvan::scheduling::ProductOperationPhase phase)
    : m_jobId(jobId), m_classification(std::move(classification)), m_phase(phase)
{
}

Job::~Job()
{
    Logger::Debug("Destroying job {}", m_jobId);
}

JobState Job::jobState() const
{
    const std::lock_guard lock(m_stateMutex);
    return m_state;
}

void Job::notifyStateChanged()
{
    if (JobEnvironment* const current = environment(); current != nullptr && current->jobListener != nullptr) {
        current->jobListener->onJobStateChanged(m_jobId);
    }
}

void Job::jobCreated(JobEnvironment* environment)
{
    m_environment = environment;
    jobCreatedImpl();
}

void Job::awake()
{
    if (jobState() != JobState::Scheduled) {
        return;
    }
    const bool started = awakeImpl();
    {
        const std::lock_guard lock(m_stateMutex);
        if (m_state != JobState::Scheduled) {
            // The task ended on its own thread before awakeImpl returned; that end stands.
            return;
        }
        m_state = started ? JobState::Running : JobState::Failed;
    }
    notifyStateChanged();
}

void Job::stopAsync()
{
    bool running = false;
    {
        const std::lock_guard lock(m_stateMutex);
        running = m_state == JobState::Running;
        if (running) {
            m_state = JobState::Stopping;
        }
    }
    if (!running) {
        Logger::Warning("Job {} ignoring stop request, because it is not running", toDebugString());
        return;
    }
    notifyStateChanged();
    stopExecutionImpl();
}

void Job::deleteAsync()
{
    {
        const std::lock_guard lock(m_stateMutex);
        if (m_state == JobState::Deleting) {
            return;
        }
        m_state = JobState::Deleting;
    }
    notifyStateChanged();
    deleteImpl();
}

void Job::jobWillStop(JobStoppingReason::JobStoppingReason reason)
{
    m_stoppingReason = reason;
}

void Job::jobWillStopWith(const tolvan::product_management::ProductOperationResultWithParam& result)
{
    const JobStoppingReason::JobStoppingReason reason = jobStoppingReasonFor(result.result);
    if (reason == JobStoppingReason::Failure) {
        std::string text;
        if (const auto given = result.params.find("reason"); given != result.params.end()) {
            try {
                text = given->second.convert<std::string>();
            } catch (const Poco::Exception&) {
                text.clear();
            }
        }
        if (text.empty() &&
            result.result == tolvan::product_management::ProductOperationResult::FailProductUninstalling) {
            // The job's one line says why it ended in a person's words.
            text = "stopped, as the game is being uninstalled";
        }
        if (text.empty()) {
            text = fmt::format("{}", result.result);
        }
        const std::lock_guard lock(m_stateMutex);
        m_failureReason = std::move(text);
    }
    jobWillStop(reason);
}

std::string Job::failureReason() const
{
    const std::lock_guard lock(m_stateMutex);
    return m_failureReason;
}

// How a job's work ended decides what becomes of the job:
//
// | stopping reason     | the client's stop | the job                                            |
// | Success             | any               | Completed                                          |
// | Failure             | any               | Failed                                             |
// | ClientShutdown      | any               | keeps its state and place for the next start       |
// | AbortOnUserRequest  | any               | Scheduled again, or Removed when it was deleted    |
// | Unknown (no result) | has begun         | keeps its state and place for the next start       |
// | Unknown (no result) | not begun         | Failed                                             |
// | anything else       | any               | keeps its state (a warning names the reason)       |
//
// A work that ended without a result while the stop runs was cut off by the stop (a step of its
// end that gave up waiting for the database, say): the job is not failed for it, as a failed job
// leaves the list and the next start would not take the work up again.
void Job::jobStopped()
{
    const JobStoppingReason::JobStoppingReason reason = m_stoppingReason.load();
    switch (reason) {
    case JobStoppingReason::Unknown:
        if (JobEnvironment* const current = environment(); current != nullptr && stopHasBegun(current->requestSender)) {
            Logger::Info("Job {} ended without a result during the client's stop: it stays for the next start.",
                         toDebugString());
            return;
        }
        setJobStateAndNotifyListener(JobState::Failed);
        Logger::Warning("Stopped a job with unknown stopping reason.");
        return;
    case JobStoppingReason::Success:
        setJobStateAndNotifyListener(JobState::Completed);
        return;
    case JobStoppingReason::Failure:
        setJobStateAndNotifyListener(JobState::Failed);
        return;
    case JobStoppingReason::ClientShutdown:
        // The job keeps its state and its place; the next start rebuilds it from the job list.
        return;
    case JobStoppingReason::AbortOnUserRequest: {
        {
            const std::lock_guard lock(m_stateMutex);
            m_state = m_state == JobState::Deleting ? JobState::Removed : JobState::Scheduled;
        }
        notifyStateChanged();
        return;
    }
    }
    Logger::Warning("Unhandled jobStoppingReason {}", static_cast<std::int32_t>(reason));
}

void Job::updatePhase(tolvan::scheduling::ProductOperationPhase phase)
{
    if (m_phase.exchange(phase) == phase) {
        return;
    }
    if (JobEnvironment* const current = environment(); current != nullptr && current->jobListener != nullptr) {
        current->jobListener->onJobSerializationRequired(m_jobId);
    }
}

void Job::setJobStateAndNotifyListener(JobState state)
{
    {
        const std::lock_guard lock(m_stateMutex);
        m_state = state;
    }
    notifyStateChanged();
}

std::string Job::toDebugString() const
{
    return m_classification.toDebugString() + " id: " + std::to_string(m_jobId) +
           " state: " + tolvan::fundamentals::enum_traits::EnumTraits<JobState>::toValueName(jobState());
}

}  // namespace TolvanClient
