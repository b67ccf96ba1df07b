#include "process_launching/internals/ChildExitCollector.h"

#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "service_library/Logger.h"

namespace tolvan::process_launching::internals {
namespace {

using service_library::Logger;

// The most recent exits kept for those who ask how a child ended (a game's session).
constexpr std::size_t keptChildExits = 64;

// The children whose exit is still being waited for, and the wait statuses of the latest that
// ended, each pid at most once (the latest process that had it); a waiter waits on the condition.
struct PendingChildren {
    std::mutex mutex;
    std::condition_variable collected;
    std::set<Pid> pids;
    std::map<Pid, int> statuses;
    std::deque<Pid> ended;
};

PendingChildren& pendingChildren()
{
    // Never destroyed: detached collector threads may still report while the process exits.
    static auto* const pending = new PendingChildren;
    return *pending;
}

void markCollected(Pid child, fundamentals::Optional<int> status = {})
{
    auto& pending = pendingChildren();
    {
        const std::lock_guard lock(pending.mutex);
        pending.pids.erase(child);
        if (status) {
            pending.statuses[child] = *status;
            pending.ended.push_back(child);
            while (pending.ended.size() > keptChildExits) {
                pending.statuses.erase(pending.ended.front());
                pending.ended.pop_front();
            }
        }
    }
    pending.collected.notify_all();
}

void waitForChild(Pid child)
{
    fundamentals::Optional<int> ended;
    for (;;) {
        int status = 0;
        const pid_t changed = ::waitpid(child.value(), &status, WUNTRACED | WCONTINUED);
        if (changed < 0) {
            if (errno == EINTR) {
                continue;
            }
            Logger::Warning("Received exit signal from child process with error code '{}'.", errno);
            break;
        }
        if (WIFEXITED(status)) {
            Logger::Info("Received exit signal from child process ID '{}' with exit status {}.", changed,
                         WEXITSTATUS(status));
            ended = status;
            break;
        }
        if (WIFSIGNALED(status)) {
            Logger::Info("Received exit signal from child process ID '{}' with termination signal {}.", changed,
                         WTERMSIG(status));
            ended = status;
            break;
        }
        if (WIFSTOPPED(status)) {
            Logger::Info("Received stopped signal from child process ID '{}' with stop signal {}.", changed,
                         WSTOPSIG(status));
        } else if (WIFCONTINUED(status)) {
            Logger::Error("Received unexpected exit signal from child process ID '{}' with signal {}.", changed,
                          SIGCONT);
        }
    }
    markCollected(child, ended);
}

// The pid is a new process's now: the status kept under it is an earlier process's, which the new
// one must never be taken to have ended with, and its place among the latest exits must not evict
// the new one's when it comes. Called under the lock.
void forgetEarlierEndLocked(PendingChildren& pending, Pid child)
{
    pending.statuses.erase(child);
    std::erase(pending.ended, child);
}

}  // namespace

void ChildExitCollector::childStarted(Pid child)
{
    auto& pending = pendingChildren();
    const std::lock_guard lock(pending.mutex);
    forgetEarlierEndLocked(pending, child);
}

void ChildExitCollector::collect(Pid child)
{
    auto& pending = pendingChildren();
    {
        const std::lock_guard lock(pending.mutex);
        forgetEarlierEndLocked(pending, child);
        pending.pids.insert(child);
    }
    try {
        std::thread(&waitForChild, child).detach();
    } catch (...) {
        markCollected(child);
        throw;
    }
}

fundamentals::Optional<int> ChildExitCollector::awaitWaitStatus(Pid child, std::chrono::milliseconds timeout)
{
    auto& pending = pendingChildren();
    std::unique_lock lock(pending.mutex);
    const auto known = [&] { return pending.statuses.count(child) != 0; };
    if (!pending.collected.wait_for(lock, timeout, [&] { return pending.pids.count(child) == 0 || known(); }) ||
        !known()) {
        return {};
    }
    return pending.statuses.at(child);
}

bool ChildExitCollector::awaitCollectionForTesting(Pid child, std::chrono::milliseconds timeout)
{
    auto& pending = pendingChildren();
    std::unique_lock lock(pending.mutex);
    return pending.collected.wait_for(lock, timeout, [&] { return pending.pids.count(child) == 0; });
}

}  // namespace tolvan::process_launching::internals
