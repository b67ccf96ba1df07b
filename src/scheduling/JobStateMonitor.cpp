#include "scheduling/JobStateMonitor.h"

#include "fundamentals/SingletonInstance.h"
#include "message_queues/GameDataChangedPush.h"
#include "service_library/Logger.h"

#include <utility>

namespace tolvan::scheduling {

using service_library::Logger;

TOLVAN_ACTION_DEFINITION(JobQueueStateChanged, communication::Action, (JobPresentationList, jobs))
TOLVAN_ACTION_DEFINITION(JobPauseStateChangedAction, communication::Action, (fundamentals::PauseState, pauseState))
TOLVAN_ACTION_DEFINITION(TotalJobProgressChangedAction, communication::Action, (double, progress))
TOLVAN_ACTION_DEFINITION(JobSchedulingFailedAction, communication::Action, (std::string, game), (std::string, reason))

namespace {

bool jobStateIsActive(JobState state)
{
    return state == JobState::Scheduled || state == JobState::Running || state == JobState::Stopping ||
           state == JobState::Deleting;
}

bool jobTypeChangesProduct(JobType type)
{
    return type == JobType::LegacyProductSync || type == JobType::ProductInstall || type == JobType::ProductUpdate;
}

std::string jobStateName(JobState state)
{
    return fundamentals::enum_traits::EnumTraits<JobState>::toValueName(state);
}

}  // namespace

JobStateMonitorInterface::~JobStateMonitorInterface() = default;

JobStateMonitor::JobStateMonitor() = default;

JobStateMonitor::~JobStateMonitor() = default;

bool JobStateMonitor::scheduledJobChangesProduct(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    const auto job = m_syncJobs.find(productId);
    return job != m_syncJobs.end() && jobStateIsActive(job->second.state) && jobTypeChangesProduct(job->second.type);
}

fundamentals::Optional<JobIdStateType>
JobStateMonitor::activeProductJobIdForGame(const fundamentals::ProductId& productId) const
{
    const std::lock_guard lock(m_mutex);
    const auto job = m_syncJobs.find(productId);
    if (job == m_syncJobs.end() || !jobStateIsActive(job->second.state)) {
        return {};
    }
    return job->second;
}

JobPresentationList JobStateMonitor::getRecentJobList() const
{
    const std::lock_guard lock(m_mutex);
    return m_recentJobs;
}

bool JobStateMonitor::areJobsPaused() const
{
    const std::lock_guard lock(m_mutex);
    return m_pauseState.isSet();
}

void JobStateMonitor::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void JobStateMonitor::visit(const JobPauseStateChangedAction& action)
{
    const std::lock_guard lock(m_mutex);
    m_pauseState = action.pauseState();
}

void JobStateMonitor::visit(const JobQueueStateChanged& action)
{
    SyncJobs previous;
    {
        const std::lock_guard lock(m_mutex);
        m_recentJobs = action.jobs();
        previous = std::exchange(m_syncJobs, {});
    }
    for (const auto& job : action.jobs()) {
        const auto type = job->classification.jobType();
        if (!jobTypeChangesProduct(type) || !jobStateIsActive(job->state)) {
            continue;
        }
        const auto change = checkForChanges(previous, *job);
        const auto& productId = job->classification.productId();
        {
            const std::lock_guard lock(m_mutex);
            m_syncJobs.emplace(productId, JobIdStateType{job->jobId, job->state, type, job->progress});
        }
        announce(productId, change);
    }
    lookForMissingJobs(previous);
}

JobStateMonitor::Change JobStateMonitor::checkForChanges(const SyncJobs& previous, const JobPresentationData& job)
{
    const auto& productId = job.classification.productId();
    const auto known = previous.find(productId);
    if (known == previous.end()) {
        Logger::Debug("JobStateMonitor changing sync job for game {} state from {} to {}; job id {}", productId.str(),
                      "None", jobStateName(job.state), job.jobId);
        return Change::State;
    }
    if (known->second.state == job.state) {
        return known->second.progress.phase != job.progress.phase ? Change::Phase : Change::None;
    }
    Logger::Debug("JobStateMonitor changing sync job for game {} state from {} to {}; job id {}", productId.str(),
                  jobStateName(known->second.state), jobStateName(job.state), job.jobId);
    return Change::State;
}

void JobStateMonitor::lookForMissingJobs(const SyncJobs& previous)
{
    for (const auto& [productId, job] : previous) {
        bool missing = false;
        {
            const std::lock_guard lock(m_mutex);
            missing = m_syncJobs.count(productId) == 0;
        }
        if (missing) {
            Logger::Debug("JobStateMonitor changing sync job for game {} state from {} to None; job id {}",
                          productId.str(), jobStateName(job.state), job.jobId);
            announce(productId, Change::State);
        }
    }
}

void JobStateMonitor::announce(const fundamentals::ProductId& productId, Change change)
{
    if (change == Change::None) {
        return;
    }
    auto product = productId;
    if (change == Change::State) {
        syncJobStateChanged.notify(this, product);
    } else {
        syncJobPhaseChanged.notify(this, product);
    }
    communication::message_queues::pushAvailableOperationsGameDataChangedForGrk(
        fundamentals::GameReleaseKey(productId));
}

}  // namespace tolvan::scheduling

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::scheduling::JobStateMonitor, std::mutex>;
