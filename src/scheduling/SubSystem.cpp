#include "scheduling/SubSystem.h"

#include "service_library/Logger.h"
#include "threads/Thread.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace tolvan::scheduling {

using service_library::Logger;

namespace {

constexpr auto subSystemTaskWait = std::chrono::milliseconds(100);

}  // namespace

// Calls an abort's callback once every watched task has finished; deletes itself then. The abort
// call holds one count of its own until it has registered every task, so a task finishing on the
// subsystem's thread meanwhile cannot delete the invoker under the caller: whoever releases the
// last count invokes and deletes, exactly once.
class SubSystem::AbortCallbackInvoker {
public:
    AbortCallbackInvoker(Callback callback, std::string subSystemName)
        : m_callback(std::move(callback)), m_subSystemName(std::move(subSystemName))
    {
    }

    void watchTask(const TaskPtr& task)
    {
        m_watched = task;
        m_watched->taskFinished += Poco::delegate(this, &AbortCallbackInvoker::handleTaskFinished);
        ++m_pendingTasks;
    }

    void releaseAndInvokeIfLast()
    {
        if (m_pendingTasks.fetch_sub(1) != 1) {
            return;
        }
        Logger::Info("AbortCallbackInvoker completing for {}", m_subSystemName);
        const std::unique_ptr<AbortCallbackInvoker> self(this);
        if (m_callback) {
            m_callback();
        }
    }

private:
    void handleTaskFinished(const void* /*sender*/, Poco::EventArgs& /*arguments*/)
    {
        // The task may be queued and finish again later; this invoker is gone by then.
        m_watched->taskFinished -= Poco::delegate(this, &AbortCallbackInvoker::handleTaskFinished);
        releaseAndInvokeIfLast();
    }

    std::atomic<int> m_pendingTasks{1};
    Callback m_callback;
    std::string m_subSystemName;
    TaskPtr m_watched;
};

SubSystem::SubSystem(SubSystemId id)
    : m_thread(std::make_unique<threads::Thread>("SubSystem " + toString(id) + " thread")), m_id(id),
      m_name(toString(id))
{
    m_thread->start(&SubSystem::manageNotifications, this);
}

SubSystem::~SubSystem()
{
    requestShutdown();
    m_thread->join();
    const std::lock_guard lock(m_mutex);
    m_taskQueue.clear();
    m_currentTask = nullptr;
}

ETaskSchedulingResult SubSystem::pushUniqueTask(const TaskPtr& task)
{
    if (task.isNull()) {
        throw Poco::NullPointerException("An empty task cannot be queued.");
    }
    const ScheduledTaskId id = task->scheduledTaskId();
    if (m_stopRequested) {
        Logger::Warning("Error during adding unique task {}: Shutdown in progress.", id.str());
        return ETaskSchedulingResult::ErrorShutdownInProgress;
    }
    // Of the id asked:
    //   held by no task                                        -> queued
    //   held by a queued task the new one replaces             -> takes its place in the queue
    //   held by the running task, none queued, and the new one
    //   runs again when asked during a run                     -> queued; it holds the id now
    //   anything else (queued, running, aborted or not)        -> refused as in progress
    // Released once the lock is: the queued task the new one replaces.
    TaskPtr replaced;
    {
        const std::lock_guard lock(m_mutex);
        if (m_scheduledTaskIds.insert(id).second) {
            m_taskQueue.push_back(task);
            m_taskAvailable.notify_one();
            return ETaskSchedulingResult::ScheduledOK;
        }
        const auto queued = std::find_if(m_taskQueue.begin(), m_taskQueue.end(),
                                         [&id](const TaskPtr& waiting) { return waiting->scheduledTaskId() == id; });
        if (queued != m_taskQueue.end()) {
            if (task->replacesQueued(**queued)) {
                replaced = std::exchange(*queued, task);
                Logger::Info("The unique task {} takes the place of the one of its id still queued.", id.str());
                return ETaskSchedulingResult::ScheduledOK;
            }
        } else if (!m_currentTask.isNull() && m_currentTaskHoldsId && m_currentTask->scheduledTaskId() == id &&
                   task->runsAgainWhenAskedDuringItsRun()) {
            m_currentTaskHoldsId = false;
            m_taskQueue.push_back(task);
            m_taskAvailable.notify_one();
            Logger::Info("The unique task {} runs again after the one of its id that runs now.", id.str());
            return ETaskSchedulingResult::ScheduledOK;
        }
    }
    Logger::Warning("Error during adding unique task {}: Task already in progress.", id.str());
    return ETaskSchedulingResult::ErrorTaskInProgress;
}

void SubSystem::abortMatchingTasks(const Predicate& predicate, const Callback& callback,
                                   fundamentals::AbortReason reason)
{
    auto* invoker = new AbortCallbackInvoker(callback, m_name);
    {
        const std::lock_guard lock(m_mutex);
        if (!m_currentTask.isNull() && predicate(*m_currentTask)) {
            invoker->watchTask(m_currentTask);
            if (m_currentTaskHoldsId) {
                m_scheduledTaskIds.erase(m_currentTask->scheduledTaskId());
                m_currentTaskHoldsId = false;
            }
            m_currentTaskAborted = true;
            m_currentTask->abort(reason);
        }
        std::deque<TaskPtr> kept;
        for (auto& task : m_taskQueue) {
            if (predicate(*task)) {
                // A task queued to run after its running twin held the id; dropped while its twin
                // goes on, it gives the id back to that one.
                if (!m_currentTask.isNull() && !m_currentTaskAborted && !m_currentTaskHoldsId &&
                    m_currentTask->scheduledTaskId() == task->scheduledTaskId()) {
                    m_currentTaskHoldsId = true;
                } else {
                    m_scheduledTaskIds.erase(task->scheduledTaskId());
                }
            } else {
                kept.push_back(std::move(task));
            }
        }
        m_taskQueue.swap(kept);
    }
    invoker->releaseAndInvokeIfLast();
}

void SubSystem::abortMatchingTasks(const Predicate& predicate, fundamentals::AbortReason reason)
{
    abortMatchingTasks(predicate, Callback(), reason);
}

void SubSystem::abortCurrentTask(fundamentals::AbortReason reason)
{
    const std::lock_guard lock(m_mutex);
    if (!m_currentTask.isNull()) {
        m_currentTask->abort(reason);
    }
}

void SubSystem::onAuthLost()
{
    TaskPtr task;
    {
        const std::lock_guard lock(m_mutex);
        task = m_currentTask;
    }
    if (!task.isNull()) {
        task->onAuthLost();
    }
}

void SubSystem::requestShutdown()
{
    m_stopRequested = true;
    abortMatchingTasks([](const ClientTask&) { return true; }, fundamentals::AbortReason::ClientShutdown);
    m_taskAvailable.notify_all();
}

bool SubSystem::isBusy() const
{
    const std::lock_guard lock(m_mutex);
    return !m_scheduledTaskIds.empty();
}

SubSystem::TaskPtr SubSystem::currentTask() const
{
    const std::lock_guard lock(m_mutex);
    return m_currentTask;
}

void SubSystem::manageNotifications(void* subSystem)
{
    static_cast<SubSystem*>(subSystem)->runLoop();
}

// Waits up to 100 ms for a task; the task taken becomes the current one in the same critical
// section, so an abort sees every task either queued or running.
SubSystem::TaskPtr SubSystem::takeTask()
{
    std::unique_lock lock(m_mutex);
    m_taskAvailable.wait_for(lock, subSystemTaskWait, [this] { return !m_taskQueue.empty() || m_stopRequested; });
    if (m_taskQueue.empty()) {
        return TaskPtr();
    }
    m_currentTask = m_taskQueue.front();
    m_currentTaskAborted = false;
    m_currentTaskHoldsId = true;
    m_taskQueue.pop_front();
    return m_currentTask;
}

void SubSystem::runLoop()
{
    while (!m_stopRequested) {
        TaskPtr task = takeTask();
        if (task.isNull()) {
            continue;
        }
        bool run = false;
        {
            const std::lock_guard lock(m_mutex);
            run = !m_stopRequested && !m_currentTaskAborted;
        }
        if (run) {
            // The macOS build runs the work inside a process activity; Linux has none to ask for.
            try {
                task->doWork();
            } catch (const ClientTaskError& error) {
                Logger::Warning("Error during ClientCore task {}: {}", task->idString(), error.what());
                taskError.notify(this, error);
            }
        }
        finishTask(task);
    }
    auto id = m_id;
    subSystemShutDown.notify(this, id);
}

void SubSystem::finishTask(TaskPtr task)
{
    {
        const std::lock_guard lock(m_mutex);
        // An abort released the id already, or a newer task of the id queued after this one holds it.
        if (m_currentTaskHoldsId) {
            m_scheduledTaskIds.erase(task->scheduledTaskId());
        }
        m_currentTask = nullptr;
        m_currentTaskAborted = false;
        m_currentTaskHoldsId = false;
    }
    Poco::EventArgs arguments;
    task->taskFinished.notify(this, arguments);
}

}  // namespace tolvan::scheduling
