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

    // Main thread, on every page-loaded report, and once more when the queue is made after the first
    // report: the first call that finds the queue starts it, unless the core is already shutting
    // down, in which case the queue is never started. A report that comes before the queue exists
    // leaves the start to the queue's making (pageLoadSeen()). True when this call started it.
    bool startOnFirstPageLoad(bool shuttingDown, bool clearStoredJobs);
    // Any thread: whether a page-loaded report came. Asked after create(): a report that found no
    // queue before it was made is seen here, so that the maker has the queue started.
    bool pageLoadSeen() const;

    // Main thread: which of the periodic product check rules applies now; logs the Info line of a
    // skipped check.
    core_rules::PeriodicCheckOutcome
    periodicCheckOutcome(const tolvan::scheduling::SubSystemController& controller) const;

    // Stops the current queue, when there is one.
    void stop();

private:
    std::atomic<JobQueue*> m_current{nullptr};
    // The queue's publication and the page-loaded report are ordered by it: either the report finds
    // the queue, or the maker finds the report.
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<JobQueue>> m_made;
    bool m_pageLoadSeen = false;
    // Main thread only.
    bool m_startDecided = false;
};

}  // namespace TolvanClient
