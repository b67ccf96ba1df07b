/*
 * Owns the job queues it makes, publishes the newest through an atomic pointer and decides once
 * whether to start one. Making a queue and recording a page load take the same lock, so whichever
 * comes second sees the first.
 */
#include "client_core/internals/CoreJobQueue.h"

#include "client_core/jobs/JobQueue.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"

namespace TolvanClient {

CoreJobQueue::CoreJobQueue() = default;

CoreJobQueue::~CoreJobQueue()
{
    // Cleared first, so that a later get() returns null and not a queue about to be destroyed.
    m_current.store(nullptr, std::memory_order_release);
    const std::lock_guard lock(m_mutex);
    // Replaced queues were already stopped in create() and are stopped again here, so stop() must
    // bear repeated calls.
    for (auto& queue : m_made) {
        queue->stop();
    }
    m_made.clear();
}

JobQueue& CoreJobQueue::create(tolvan::scheduling::SubSystemController& controller, JobFactory& factory,
                               tolvan::http::AuthenticatedRequestSender& sender,
                               tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer)
{
    auto queue = std::make_unique<JobQueue>(controller, factory, sender, synchronizer);
    // Taken before the move empties `queue`. The vector holds pointers, so its growth does not
    // move the JobQueue itself.
    JobQueue& made = *queue;
    const std::lock_guard lock(m_mutex);
    if (JobQueue* previous = m_current.load(std::memory_order_acquire)) {
        previous->stop();
    }
    // Owned before it is published: if push_back throws, m_current does not point at the freed
    // queue.
    m_made.push_back(std::move(queue));
    m_current.store(&made, std::memory_order_release);
    return made;
}

bool CoreJobQueue::startOnFirstPageLoad(bool shuttingDown, bool clearStoredJobs)
{
    JobQueue* queue = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        m_pageLoadSeen = true;
        queue = get();
    }
    // The decision is final: after one call with `shuttingDown` true, a later call with false
    // still returns false.
    if (m_startDecided || shuttingDown) {
        m_startDecided = true;
        return false;
    }
    if (queue == nullptr) {
        // Only a page shown before the core's initialisation made the queue gets here: the making
        // sees this report and has the queue started, so the downloads and the work left by the
        // last run do not wait for a page load that may never come again.
        tolvan::service_library::Logger::Info(
            "handleContentPageLoaded: the job queue does not exist yet; it starts once it is made.");
        return false;
    }
    m_startDecided = true;
    // The lock is released by now, so start() may lead to pageLoadSeen() without a deadlock.
    queue->start(clearStoredJobs);
    return true;
}

bool CoreJobQueue::pageLoadSeen() const
{
    const std::lock_guard lock(m_mutex);
    return m_pageLoadSeen;
}

core_rules::PeriodicCheckOutcome
CoreJobQueue::periodicCheckOutcome(const tolvan::scheduling::SubSystemController& controller) const
{
    const bool installerBusy = controller.isBusy(tolvan::scheduling::SubSystemId::installer);
    // Loaded once, so the null test and isBusy() concern the same queue even if create() swaps it
    // meanwhile.
    const JobQueue* queue = get();
    const auto outcome = core_rules::periodicCheckOutcome(installerBusy, queue != nullptr, queue && queue->isBusy());
    if (outcome != core_rules::PeriodicCheckOutcome::CheckAllProducts) {
        tolvan::service_library::Logger::Info("{}", core_rules::periodicCheckSkipMessage(outcome));
    }
    return outcome;
}

void CoreJobQueue::stop()
{
    if (JobQueue* queue = get()) {
        queue->stop();
    }
}

}  // namespace TolvanClient
