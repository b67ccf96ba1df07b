#include "process_launching/internals/ChildExitCollector.h"

#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "service_library/Logger.h"

namespace tolvan::process_launching::internals {
namespace {

using service_library::Logger;

// The most recent exits kept for those who ask how a child ended (a game's session).
constexpr std::size_t keptChildExits = 64;

// The children whose exit is still being waited for, each with the number of its collection, and
// the wait statuses of the latest that ended, each pid at most once (the latest process that had
// it); a waiter waits on the condition.
struct PendingChildren {
    std::mutex mutex;
    std::condition_variable collected;
    std::map<Pid, std::uint64_t> pids;
    std::uint64_t collections = 0;
    std::map<Pid, int> statuses;
    std::deque<Pid> ended;
};

PendingChildren& pendingChildren()
{
    // Never destroyed: detached collector threads may still report while the process exits.
    static auto* const pending = new PendingChildren;
    return *pending;
}

// The end that the collection numbered `collection` found of `child`. The reaper reports after the
// kernel freed the pid, so a new child may have it already:
//   the pid still collected under that number         -> the end is stored, its waiters told
//   the pid started again since (a newer collection,  -> the end is an earlier process's, dropped:
//   or started and not collected)                        the new child's question waits for its own
//   anything else                                      -> dropped
void markCollected(Pid child, std::uint64_t collection, fundamentals::Optional<int> status = {})
{
    auto& pending = pendingChildren();
    {
        const std::lock_guard lock(pending.mutex);
        const auto collecting = pending.pids.find(child);
        if (collecting == pending.pids.end() || collecting->second != collection) {
            return;
        }
        pending.pids.erase(collecting);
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

void waitForChild(Pid child, std::uint64_t collection)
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
    markCollected(child, collection, ended);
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
    {
        const std::lock_guard lock(pending.mutex);
        forgetEarlierEndLocked(pending, child);
        // A collection of the earlier process still to report (reaped, not yet marked) is not this
        // child's: what it reports is dropped. The child's own collection begins after this.
        pending.pids.erase(child);
    }
    pending.collected.notify_all();
}

void ChildExitCollector::collect(Pid child)
{
    auto& pending = pendingChildren();
    std::uint64_t collection = 0;
    {
        const std::lock_guard lock(pending.mutex);
        forgetEarlierEndLocked(pending, child);
        collection = ++pending.collections;
        pending.pids[child] = collection;
    }
    try {
        std::thread(&waitForChild, child, collection).detach();
    } catch (...) {
        markCollected(child, collection);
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
