#pragma once
#include "client_core/CoreRules.h"

#include <atomic>
#include <memory>
#include <mutex>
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

namespace TolvanClient {
class JobFactory;
class JobQueue;

// The core's job queue slot. The queue is made on the initialisation task's thread and read on the
// main thread (the periodic check, the page-loaded start): readers see either no queue or a
// complete one, because the pointer is published with release and read with acquire. A queue that
// a later load replaces is stopped but kept until the slot goes, so a reader that took the old
// pointer never touches freed memory.
class CoreJobQueue {
public:
    CoreJobQueue();
    // Stops and destroys every queue made.
    ~CoreJobQueue();
    CoreJobQueue(const CoreJobQueue&) = delete;
    CoreJobQueue& operator=(const CoreJobQueue&) = delete;

    // Task thread: makes the queue and publishes it once it is complete.
    JobQueue& create(tolvan::scheduling::SubSystemController& controller, JobFactory& factory,
                     tolvan::http::AuthenticatedRequestSender& sender,
                     tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer);

    // Any thread: the current queue, or null before the first create().
    JobQueue* get() const { return m_current.load(std::memory_order_acquire); }
    bool exists() const { return get() != nullptr; }

    // Main thread, on every page-loaded report: the first report starts the queue, unless the core
    // is already shutting down, in which case the queue is never started. A report that comes
    // before the queue exists logs a Warning and leaves the start to the next one. True when this
    // call started it.
    bool startOnFirstPageLoad(bool shuttingDown, bool clearStoredJobs);
    bool pageLoadSeen() const { return m_pageLoadSeen; }

    // Main thread: which of the periodic product check rules applies now; logs the Info line of a
    // skipped check.
    core_rules::PeriodicCheckOutcome
    periodicCheckOutcome(const tolvan::scheduling::SubSystemController& controller) const;

    // Stops the current queue, when there is one.
    void stop();

private:
    std::atomic<JobQueue*> m_current{nullptr};
    std::mutex m_mutex;
    std::vector<std::unique_ptr<JobQueue>> m_made;
    // Main thread only.
    bool m_pageLoadSeen = false;
    bool m_startDecided = false;
};

}  // namespace TolvanClient
