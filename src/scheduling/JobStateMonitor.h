#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Singleton.h"
#include "scheduling/JobActions.h"
#include "scheduling/JobRecords.h"

#include <Poco/BasicEvent.h>

#include <map>
#include <mutex>

namespace tolvan::scheduling {

// Whether a product is being changed by a job of the job queue.
class JobStateMonitorInterface {
public:
    virtual ~JobStateMonitorInterface();
    virtual bool scheduledJobChangesProduct(const fundamentals::ProductId& productId) const = 0;
};

// The monitor's record of one product's active job.
struct JobIdStateType {
    std::uint32_t jobId;
    JobState state;
    JobType type;
    JobProgress progress;
};

// Remembers, for every product, its active installation, update or product-sync job as the job
// list last showed it, and tells when such a job shows up, changes state or phase, or goes away.
//
// The process-wide instance registers with the action bus when it is created, so it must be created
// on the main thread during start-up (call Instance() there): a first use on another thread fails
// with the bus's UndefinedBehaviorError. Afterwards the queries may be called from any thread; the
// events are raised on the main thread, without the monitor's lock.
class JobStateMonitor : public JobStateMonitorInterface,
                        public communication::ActionMonitor,
                        public fundamentals::Singleton<JobStateMonitor, std::mutex>,
                        public communication::ActionVisitor {
public:
    Poco::BasicEvent<const fundamentals::ProductId> syncJobStateChanged;
    Poco::BasicEvent<const fundamentals::ProductId> syncJobPhaseChanged;

    ~JobStateMonitor() override;

    bool scheduledJobChangesProduct(const fundamentals::ProductId& productId) const override;
    fundamentals::Optional<JobIdStateType> activeProductJobIdForGame(const fundamentals::ProductId& productId) const;
    JobPresentationList getRecentJobList() const;
    bool areJobsPaused() const;

    void handleAction(const communication::Action& action) override;
    using ActionVisitor::visit;
    void visit(const JobQueueStateChanged& action) override;
    void visit(const JobPauseStateChangedAction& action) override;

private:
    friend class fundamentals::Singleton<JobStateMonitor, std::mutex>;
    JobStateMonitor();

    enum class Change { None, State, Phase };
    using SyncJobs = std::map<fundamentals::ProductId, JobIdStateType>;

    static Change checkForChanges(const SyncJobs& previous, const JobPresentationData& job);
    void lookForMissingJobs(const SyncJobs& previous);
    void announce(const fundamentals::ProductId& productId, Change change);

    mutable std::mutex m_mutex;
    SyncJobs m_syncJobs;
    JobPresentationList m_recentJobs;
    fundamentals::PauseState m_pauseState;
};

}  // namespace tolvan::scheduling

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::scheduling::JobStateMonitor, std::mutex>;
