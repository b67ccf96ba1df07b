#pragma once

#include "fundamentals/AbortReason.h"
#include "scheduling/ClientTask.h"
#include "scheduling/ClientTaskError.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/ScheduledTaskId.h"
#include "scheduling/SubSystemId.h"

#include <Poco/AutoPtr.h>
#include <Poco/BasicEvent.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tolvan::threads {
class Thread;
}

namespace tolvan::scheduling {

// One task sub-system: a worker thread ("SubSystem <name> thread", started at construction) that
// runs the queued tasks one at a time, first in, first out. A task whose identity is already
// queued or running is refused, unless the task itself says otherwise (ClientTask::replacesQueued,
// runsAgainWhenAskedDuringItsRun): of each id at most one task waits, beside at most one running. Any thread may queue,
// abort and shut down; the events are raised on the worker thread. Created and owned by the SubSystemController.
class SubSystem {
public:
    using TaskPtr = Poco::AutoPtr<ClientTask>;
    using Predicate = std::function<bool(const ClientTask&)>;
    using Callback = std::function<void()>;

    // Raised once, on the worker thread, when its loop has ended.
    Poco::BasicEvent<const SubSystemId, Poco::FastMutex> subSystemShutDown;
    // Raised on the worker thread when a task ends with a ClientTaskError (a connection failure).
    Poco::BasicEvent<const ClientTaskError, Poco::FastMutex> taskError;

    explicit SubSystem(SubSystemId id);
    virtual ~SubSystem();
    SubSystem(const SubSystem&) = delete;
    SubSystem& operator=(const SubSystem&) = delete;

    // Throws Poco::NullPointerException for an empty task.
    ETaskSchedulingResult pushUniqueTask(const TaskPtr& task);
    // Drops the queued tasks that the predicate accepts (they never run and are not told) and asks a
    // running one to abort. The callback runs once: at once on this thread when no running task was
    // aborted, else on the worker thread when that task has finished.
    void abortMatchingTasks(const Predicate& predicate, const Callback& callback, fundamentals::AbortReason reason);
    void abortMatchingTasks(const Predicate& predicate, fundamentals::AbortReason reason);
    void abortCurrentTask(fundamentals::AbortReason reason);
    void onAuthLost();
    // Refuses new tasks, drops the queued ones and aborts the running one; the loop then ends.
    void requestShutdown();

    bool isBusy() const;
    // The running task, or an empty pointer.
    TaskPtr currentTask() const;
    SubSystemId subSystemId() const { return m_id; }

private:
    class AbortCallbackInvoker;

    static void manageNotifications(void* subSystem);
    void runLoop();
    TaskPtr takeTask();
    void finishTask(TaskPtr task);

    std::atomic<bool> m_stopRequested{false};
    std::unique_ptr<threads::Thread> m_thread;
    const SubSystemId m_id;
    const std::string m_name;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex: the waiting tasks, the ids held (of every queued task, and of the running
    // one while it holds its id), the running task, whether it was aborted, and whether it still
    // holds its id (an abort releases it, and a task of its id queued to run after it takes it).
    std::condition_variable m_taskAvailable;
    std::deque<TaskPtr> m_taskQueue;
    std::set<ScheduledTaskId> m_scheduledTaskIds;
    TaskPtr m_currentTask;
    bool m_currentTaskAborted = false;
    bool m_currentTaskHoldsId = false;
};

}  // namespace tolvan::scheduling
