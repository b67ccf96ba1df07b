#include "client_core/internals/CoreJobQueue.h"

#include "client_core/jobs/JobQueue.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"

namespace TolvanClient {

CoreJobQueue::CoreJobQueue() = default;

CoreJobQueue::~CoreJobQueue()
{
    m_current.store(nullptr, std::memory_order_release);
    const std::lock_guard lock(m_mutex);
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
    JobQueue& made = *queue;
    const std::lock_guard lock(m_mutex);
    if (JobQueue* previous = m_current.load(std::memory_order_acquire)) {
        previous->stop();
    }
    m_made.push_back(std::move(queue));
    m_current.store(&made, std::memory_order_release);
    return made;
}

bool CoreJobQueue::startOnFirstPageLoad(bool shuttingDown, bool clearStoredJobs)
{
    m_pageLoadSeen = true;
    if (m_startDecided || shuttingDown) {
        m_startDecided = true;
        return false;
    }
    JobQueue* queue = get();
    if (queue == nullptr) {
        // Only a page shown before the core's initialisation ended gets here; the next report starts
        // the queue instead of leaving the downloads stopped for the whole run.
        tolvan::service_library::Logger::Warning(
            "handleContentPageLoaded: the job queue does not exist yet, so it is not started.");
        return false;
    }
    m_startDecided = true;
    queue->start(clearStoredJobs);
    return true;
}

core_rules::PeriodicCheckOutcome
CoreJobQueue::periodicCheckOutcome(const tolvan::scheduling::SubSystemController& controller) const
{
    const bool installerBusy = controller.isBusy(tolvan::scheduling::SubSystemId::installer);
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
