/*
 * Drives a group of sub-tasks as if they were one client task. Handles collected through
 * addSubTask are run in the order they were added by doWorkImpl, which folds their outcomes into a
 * single result for initializedEvent. A stop arrives through abort or onAuthLost, both of which
 * raise the shared m_abortSignal and then pass the call to the sub-tasks, while doWorkImpl looks
 * at that signal between sub-tasks.
 */
#include "client_core/tasks/InitializationMultiTask.h"

#include "error_handling/TracedError.h"
#include "scheduling/ClientTaskError.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>

namespace TolvanClient {

using tolvan::service_library::Logger;

InitializationMultiTask::InitializationMultiTask() = default;

InitializationMultiTask::~InitializationMultiTask() = default;

void InitializationMultiTask::addSubTask(Poco::AutoPtr<tolvan::scheduling::ClientTask> subTask)
{
    const std::lock_guard lock(m_mutex);
    m_subTasks.push_back(std::move(subTask));
}

// Returns a copy so that callers loop without holding m_mutex. Were the lock kept through
// doWorkImpl's loop, abort would have to wait for the whole run. The copied AutoPtr handles share
// ownership, so the sub-tasks stay alive during the loop.
std::vector<Poco::AutoPtr<tolvan::scheduling::ClientTask>> InitializationMultiTask::subTasks() const
{
    const std::lock_guard lock(m_mutex);
    return m_subTasks;
}

std::string InitializationMultiTask::idString() const
{
    return "InitializationMultiTask";
}

tolvan::scheduling::AnonymousModeReaction InitializationMultiTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId InitializationMultiTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::shortTasks;
}

bool InitializationMultiTask::isPeriodicallyScheduled() const
{
    return false;
}

void InitializationMultiTask::onAuthLost()
{
    m_abortSignal.signal(tolvan::fundamentals::AbortReason::AuthLost);
    for (auto& subTask : subTasks()) {
        if (subTask.isNull()) {
            throw Poco::NullPointerException("An empty sub-task of InitializationMultiTask");
        }
        subTask->onAuthLost();
    }
}

void InitializationMultiTask::abort(tolvan::fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
    for (auto& subTask : subTasks()) {
        if (subTask.isNull()) {
            throw Poco::NullPointerException("An empty sub-task of InitializationMultiTask");
        }
        subTask->abort(reason);
    }
}

// With three sub-tasks of which the second returns false, the third still runs and the event
// carries Failure.
void InitializationMultiTask::doWorkImpl()
{
    auto result = InitializationData::InitializationResult::Success;
    for (auto& subTask : subTasks()) {
        if (m_abortSignal) {
            return;
        }
        try {
            if (subTask.isNull()) {
                throw Poco::NullPointerException("An empty sub-task of InitializationMultiTask");
            }
            if (!subTask->doWork()) {
                result = InitializationData::InitializationResult::Failure;
            }
        } catch (const tolvan::scheduling::TaskConnectionError& error) {
            // A lost connection leaves the result as it was, unlike the two handlers below. This
            // handler must stay first, or a broader one could take the error.
            Logger::Warning("TaskConnectionError occurred during InitializationMultiTask, continuing. {}",
                            tolvan::error_handling::shortErrorMessage(error));
        } catch (const Poco::Exception& error) {
            Logger::Error("One of task from InitializationMultiTask has failed. {}", error.displayText());
            result = InitializationData::InitializationResult::Failure;
        } catch (const std::exception& error) {
            Logger::Error("One of task from InitializationMultiTask has failed. {}",
                          tolvan::error_handling::shortErrorMessage(error));
            result = InitializationData::InitializationResult::Failure;
        }
    }
    initializedEvent.notify(nullptr, result);
}

}  // namespace TolvanClient
