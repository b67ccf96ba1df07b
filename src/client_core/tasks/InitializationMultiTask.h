#pragma once

#include "client_core/InitializationData.h"
#include "fundamentals/AbortSignal.h"
#include "scheduling/ClientTask.h"

#include <Poco/AutoPtr.h>
#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <mutex>
#include <vector>

namespace TolvanClient {

// Runs the core's start-up tasks one after the other on one short-tasks slot and reports once
// whether all of them completed. A failed sub-task does not stop the following ones; an abort
// stops before the next one and then no result is reported. Sub-tasks are added before the push.
class InitializationMultiTask : public tolvan::scheduling::ClientTask {
public:
    // Raised on the sub-system's thread, without a sender.
    Poco::BasicEvent<const InitializationData::InitializationResult, Poco::FastMutex> initializedEvent;

    InitializationMultiTask();

    void addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask> subTask);

    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    // Raise the own abort signal, then forward to every sub-task in order; an empty handle raises
    // Poco::NullPointerException after the sub-tasks before it were reached.
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

protected:
    ~InitializationMultiTask() override;
    void doWorkImpl() override;

private:
    std::vector<Poco::AutoPtr<tolvan::scheduling::ClientTask>> subTasks() const;

    mutable std::mutex m_mutex;
    std::vector<Poco::AutoPtr<tolvan::scheduling::ClientTask>> m_subTasks;
    tolvan::fundamentals::AbortSignal m_abortSignal;
};

}  // namespace TolvanClient
