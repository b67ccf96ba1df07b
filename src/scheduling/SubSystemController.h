#pragma once

#include "client_base/ExtrasId.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/EventForwarder.h"
#include "fundamentals/PauseReason.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/PauseState.h"
#include "fundamentals/ProductId.h"
#include "scheduling/ClientTask.h"
#include "scheduling/ClientTaskError.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/SubSystem.h"
#include "scheduling/SubSystemId.h"

#include <Poco/AutoPtr.h>
#include <Poco/BasicEvent.h>
#include <Poco/EventArgs.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace tolvan::scheduling {

// What observers of background work need: the pause flag the controller drives.
class SubSystemControllerInterface {
public:
    virtual ~SubSystemControllerInterface();
    virtual const fundamentals::PauseSignal& paused() const = 0;
};

// Owns the five task sub-systems and is the only way to them: routes tasks, refuses those that
// cannot run while no user is signed in, keeps the pause reasons behind the shared PauseSignal,
// aborts tasks and shuts the sub-systems down. Any thread; the events are raised on the thread that
// caused them (allSubSystemsShutDown on the thread of the last sub-system to stop).
class SubSystemController : public SubSystemControllerInterface {
public:
    using Callback = SubSystem::Callback;

    // Raised once, after the shut-down lock is released, when the last sub-system has stopped.
    Poco::BasicEvent<Poco::EventArgs, Poco::FastMutex> allSubSystemsShutDown;
    // Every sub-system's taskError, with the sub-system as sender.
    fundamentals::EventForwarder::Event<const ClientTaskError> taskError;
    // Raised when the pause flag flips, with the active reasons.
    Poco::BasicEvent<const fundamentals::PauseState, Poco::FastMutex> pauseStateChanged;

    explicit SubSystemController(fundamentals::PauseSignal& pauseSignal);
    // Waits up to 5 s for the sub-systems to stop (call requestShutdown() first), then stops them.
    ~SubSystemController() override;
    SubSystemController(const SubSystemController&) = delete;
    SubSystemController& operator=(const SubSystemController&) = delete;

    // Throws Poco::NullPointerException for an empty task and TracedError "Unknown subsystem id"
    // for a task naming no sub-system.
    ETaskSchedulingResult pushUniqueTask(const Poco::AutoPtr<ClientTask>& task);
    bool isBusy(SubSystemId id) const;

    void abortGameTasks(SubSystemId id, const fundamentals::ProductId& productId, fundamentals::AbortReason reason);
    void abortGameTasks(SubSystemId id, const fundamentals::ProductId& productId, fundamentals::AbortReason reason,
                        const Callback& callback);
    void abortExtrasTasks(SubSystemId id, const fundamentals::ProductId& productId,
                          const client_base::ExtrasId& extrasId, fundamentals::AbortReason reason);
    // As above; the callback runs once, as abortGameTasks runs it.
    void abortExtrasTasks(SubSystemId id, const fundamentals::ProductId& productId,
                          const client_base::ExtrasId& extrasId, fundamentals::AbortReason reason,
                          const Callback& callback);
    void abortAllTasksInSubSystem(SubSystemId id, fundamentals::AbortReason reason, const Callback& callback);

    void pause(fundamentals::PauseReason reason);
    void unpause(fundamentals::PauseReason reason);
    fundamentals::PauseState pauseState() const;
    const fundamentals::PauseSignal& paused() const override;

    void setAnonymousMode(bool on);
    void onAuthLost();
    void requestShutdown();
    // Whether requestShutdown was called: the sub-systems are stopping or have stopped.
    bool isShuttingDown() const { return m_shutdownRequested.load(); }

private:
    SubSystem& subSystem(SubSystemId id) const;
    void handleSubSystemShutdown(const void* sender, const SubSystemId& id);
    // Called with the pause lock held; releases it.
    void updatePauseSignal(std::unique_lock<std::mutex>& lock);

    std::array<std::unique_ptr<SubSystem>, subSystemCount> m_subSystems;
    fundamentals::EventForwarder m_taskErrorForwarder;
    std::atomic<bool> m_anonymousMode{false};
    std::atomic<bool> m_shutdownRequested{false};
    mutable std::mutex m_shutdownMutex;
    std::set<SubSystemId> m_shutDownSubSystems;
    fundamentals::PauseSignal& m_pauseSignal;
    mutable std::mutex m_pauseMutex;
    fundamentals::PauseState m_pauseReasons;
};

}  // namespace tolvan::scheduling
