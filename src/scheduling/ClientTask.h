#pragma once

#include "client_base/ExtrasId.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/ProductId.h"
#include "scheduling/AnonymousModeReaction.h"
#include "scheduling/ScheduledTaskId.h"
#include "scheduling/SubSystemId.h"

#include <Poco/BasicEvent.h>
#include <Poco/EventArgs.h>
#include <Poco/Mutex.h>
#include <Poco/Notification.h>

#include <string>

namespace tolvan::scheduling {

// One unit of background work, run on the thread of the task sub-system it names. Reference counted
// (held by Poco::AutoPtr). A concrete task implements the work and how to abort it; failures of the
// work are logged and reported by doWork().
class ClientTask : public Poco::Notification {
public:
    // Raised on the sub-system's thread when the task has finished (also when it did not run).
    Poco::BasicEvent<Poco::EventArgs, Poco::FastMutex> taskFinished;

    virtual fundamentals::ProductId productId() const;
    virtual client_base::ExtrasId extrasId() const;
    virtual std::string idString() const = 0;
    virtual AnonymousModeReaction reactionToAnonymousMode() const = 0;
    virtual SubSystemId subSystemId() const = 0;
    virtual bool isPeriodicallyScheduled() const = 0;

    // Runs doWorkImpl(): true when it returned, false when it failed (logged and reported). A
    // TaskConnectionError is logged and thrown on.
    bool doWork();

    virtual void onAuthLost() = 0;
    // Asks the running work to stop. Called with the sub-system's mutex held: must not call back
    // into the sub-system.
    virtual void abort(fundamentals::AbortReason reason) = 0;
    virtual ScheduledTaskId scheduledTaskId() const;
    // Asked while a task of its id runs: whether it is queued to run after that one rather than
    // refused. Work that only reads what it names and acts on what it reads (a product check) runs
    // again, since the running one may have read the state before the change that asked for it;
    // work that changes what it names (an install, an uninstall) is refused as in progress.
    virtual bool runsAgainWhenAskedDuringItsRun() const;
    // Asked while `queued`, of its id, waits: whether it takes that task's place (which then never
    // runs and is not told), doing all that one would and more. Otherwise it is refused, and the
    // queued one does the work.
    virtual bool replacesQueued(const ClientTask& queued) const;

protected:
    ~ClientTask() override;
    virtual void doWorkImpl() = 0;

private:
    void sendCriticalErrorProblemReport(const std::string& errorName,
                                        const fundamentals::Optional<std::string>& message);
};

}  // namespace tolvan::scheduling
