/*
 * Owns the sub-systems, routes tasks and aborts to them by id, and keeps the state they share:
 * anonymous mode, the pause reasons and the record of which loops have ended. A push goes to the
 * sub-system the task names unless anonymous mode refuses it. Pause reasons are gathered in
 * m_pauseReasons and drive m_pauseSignal. For shut-down, requestShutdown() stops the workers, each
 * reports back through handleSubSystemShutdown(), and the destructor waits for those reports, so
 * the request belongs before destruction.
 */
#include "scheduling/SubSystemController.h"

#include "error_handling/TracedError.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Waiting.h"
#include "service_library/Logger.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>

#include <chrono>

namespace tolvan::scheduling {

using service_library::Logger;

SubSystemControllerInterface::~SubSystemControllerInterface() = default;

SubSystemController::SubSystemController(fundamentals::PauseSignal& pauseSignal) : m_pauseSignal(pauseSignal)
{
    // The array index is the numeric value of the id, which subSystem() relies on for its lookup.
    for (std::uint32_t index = 0; index < subSystemCount; ++index) {
        m_subSystems[index] = std::make_unique<SubSystem>(static_cast<SubSystemId>(index));
    }
    for (auto& subSystem : m_subSystems) {
        m_taskErrorForwarder.bind(subSystem->taskError, taskError);
        subSystem->subSystemShutDown += Poco::delegate(this, &SubSystemController::handleSubSystemShutdown);
    }
}

SubSystemController::~SubSystemController()
{
    // An exception leaving a destructor would end the process, so a failed wait is just logged and
    // destruction goes on.
    try {
        const fundamentals::StdChronoClock<std::chrono::steady_clock> clock;
        fundamentals::waitWhile(
            [this] {
                // The ids are inserted on the worker threads, so the size is read under the same
                // lock.
                const std::lock_guard lock(m_shutdownMutex);
                return m_shutDownSubSystems.size() < subSystemCount;
            },
            clock, std::chrono::milliseconds(50), std::chrono::seconds(5));
    } catch (const std::exception& error) {
        Logger::Error("Failed waiting for the sub-system controller to shut-down. {}", error.what());
    }
    // The sub-systems stop while they are destroyed; their last event must not reach this object.
    for (auto& subSystem : m_subSystems) {
        subSystem->subSystemShutDown -= Poco::delegate(this, &SubSystemController::handleSubSystemShutdown);
    }
}

SubSystem& SubSystemController::subSystem(SubSystemId id) const
{
    const auto index = static_cast<std::uint32_t>(id);
    // The cast to unsigned turns a negative value into a large one, so this single comparison
    // guards both ends of the array.
    if (index >= subSystemCount) {
        throw error_handling::TracedError("Unknown subsystem id");
    }
    return *m_subSystems[index];
}

ETaskSchedulingResult SubSystemController::pushUniqueTask(const Poco::AutoPtr<ClientTask>& task)
{
    if (task.isNull()) {
        throw Poco::NullPointerException("An empty task cannot be queued.");
    }
    const SubSystemId id = task->subSystemId();
    // Tasks that react with Pause or Abort are both refused here, not kept for later: the caller
    // has to push them again once the mode is off.
    if (m_anonymousMode && task->reactionToAnonymousMode() != AnonymousModeReaction::Continue) {
        Logger::Warning("Cannot schedule task {} for running because we are in anonymous mode",
                        task->idString() + "(" + task->productId().str() + ")");
        return ETaskSchedulingResult::CantRunInAnonymousMode;
    }
    return subSystem(id).pushUniqueTask(task);
}

bool SubSystemController::isBusy(SubSystemId id) const
{
    return subSystem(id).isBusy();
}

void SubSystemController::abortGameTasks(SubSystemId id, const fundamentals::ProductId& productId,
                                         fundamentals::AbortReason reason)
{
    abortGameTasks(id, productId, reason, Callback());
}

void SubSystemController::abortGameTasks(SubSystemId id, const fundamentals::ProductId& productId,
                                         fundamentals::AbortReason reason, const Callback& callback)
{
    // Compares the product alone, so a task for one of its extras matches too, whatever its
    // extrasId().
    subSystem(id).abortMatchingTasks([productId](const ClientTask& task) { return task.productId() == productId; },
                                     callback, reason);
}

void SubSystemController::abortExtrasTasks(SubSystemId id, const fundamentals::ProductId& productId,
                                           const client_base::ExtrasId& extrasId, fundamentals::AbortReason reason)
{
    abortExtrasTasks(id, productId, extrasId, reason, Callback());
}

void SubSystemController::abortExtrasTasks(SubSystemId id, const fundamentals::ProductId& productId,
                                           const client_base::ExtrasId& extrasId, fundamentals::AbortReason reason,
                                           const Callback& callback)
{
    subSystem(id).abortMatchingTasks(
        [productId, extrasId](const ClientTask& task) {
            return task.productId() == productId && task.extrasId() == extrasId;
        },
        callback, reason);
}

void SubSystemController::abortAllTasksInSubSystem(SubSystemId id, fundamentals::AbortReason reason,
                                                   const Callback& callback)
{
    subSystem(id).abortMatchingTasks([](const ClientTask&) { return true; }, callback, reason);
}

void SubSystemController::pause(fundamentals::PauseReason reason)
{
    Logger::Debug("Received pause request.");
    std::unique_lock lock(m_pauseMutex);
    m_pauseReasons.insert(reason);
    updatePauseSignal(lock);
}

void SubSystemController::unpause(fundamentals::PauseReason reason)
{
    Logger::Debug("Received unpause request.");
    std::unique_lock lock(m_pauseMutex);
    m_pauseReasons.erase(reason);
    updatePauseSignal(lock);
}

// Expects m_pauseMutex held through the lock and returns with it released, so that handlers of
// pauseStateChanged can call back into the controller. The pause lasts while any reason is left:
// after pausing for GameLaunched and RequestedByUser, unpausing GameLaunched keeps the signal set
// and raises no event.
void SubSystemController::updatePauseSignal(std::unique_lock<std::mutex>& lock)
{
    const bool wasPaused = m_pauseSignal;
    if (m_pauseReasons.isSet()) {
        m_pauseSignal.pause();
    } else {
        m_pauseSignal.unpause();
    }
    // The event marks a change between paused and running, not a change of reasons: a second
    // reason added during a pause goes unannounced.
    if (static_cast<bool>(m_pauseSignal) == wasPaused) {
        lock.unlock();
        return;
    }
    // Copied while still locked, since another thread may change the reasons as soon as the lock
    // is released.
    const fundamentals::PauseState reasons = m_pauseReasons;
    lock.unlock();
    pauseStateChanged.notify(this, reasons);
}

fundamentals::PauseState SubSystemController::pauseState() const
{
    const std::lock_guard lock(m_pauseMutex);
    return m_pauseReasons;
}

const fundamentals::PauseSignal& SubSystemController::paused() const
{
    return m_pauseSignal;
}

void SubSystemController::setAnonymousMode(bool on)
{
    // Set before the walk below, so that pushes checked from now on are already refused while the
    // existing tasks are dealt with.
    m_anonymousMode = on;
    // Leaving the mode lifts no pause: a ConnectionProblem reason set below stays until unpause()
    // is called for it.
    if (!on) {
        return;
    }
    for (auto& subSystem : m_subSystems) {
        const auto task = subSystem->currentTask();
        // Just a running task leads to a pause; queued ones of this reaction stay in their queues.
        // If several sub-systems run such a task, the later pause() calls find the signal set and
        // raise no further event.
        if (!task.isNull() && task->reactionToAnonymousMode() == AnonymousModeReaction::Pause) {
            pause(fundamentals::PauseReason::ConnectionProblem);
        }
    }
    for (auto& subSystem : m_subSystems) {
        subSystem->abortMatchingTasks(
            [](const ClientTask& task) { return task.reactionToAnonymousMode() == AnonymousModeReaction::Abort; },
            fundamentals::AbortReason::AuthLost);
    }
}

void SubSystemController::onAuthLost()
{
    // Paused first, so the signal is already set when the running tasks are told.
    pause(fundamentals::PauseReason::ConnectionProblem);
    for (auto& subSystem : m_subSystems) {
        subSystem->onAuthLost();
    }
}

void SubSystemController::requestShutdown()
{
    m_shutdownRequested = true;
    {
        const std::lock_guard lock(m_shutdownMutex);
        for (auto& subSystem : m_subSystems) {
            // A repeated request skips the sub-systems whose loops have ended.
            // SubSystem::requestShutdown() does not join its worker, so a worker may wait for this
            // lock in handleSubSystemShutdown() meanwhile.
            if (m_shutDownSubSystems.count(subSystem->subSystemId()) == 0) {
                subSystem->requestShutdown();
            }
        }
    }
    // Without the shut-down lock: a handler of pauseStateChanged may call back into the controller.
    unpause(fundamentals::PauseReason::RequestedByUser);
    // Reasons are lifted one at a time, so the signal clears with the last one held; lifting an
    // absent reason raises no event.
    unpause(fundamentals::PauseReason::ConnectionProblem);
    unpause(fundamentals::PauseReason::GameLaunched);
}

void SubSystemController::handleSubSystemShutdown(const void* /*sender*/, const SubSystemId& id)
{
    // Runs on the worker thread that is ending. The count is taken under the lock together with
    // the insertion, so of the last two workers one gets 1 and the other 0, and the final event is
    // raised by just one of them.
    std::size_t remaining = 0;
    {
        const std::lock_guard lock(m_shutdownMutex);
        m_shutDownSubSystems.insert(id);
        remaining = subSystemCount - m_shutDownSubSystems.size();
        Logger::Info("SubSystem {} shutdown complete, {} still not shut down", toString(id), remaining);
    }
    if (remaining == 0) {
        // After releasing the lock: a handler that calls back into the controller must not deadlock.
        Poco::EventArgs arguments;
        allSubSystemsShutDown.notify(this, arguments);
    }
}

}  // namespace tolvan::scheduling
