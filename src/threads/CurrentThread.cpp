/*
 * Compares a held id with one process-wide main thread id, which is empty until it is set. An
 * atomic switch, off at start, is read first; the id itself is reached only through its lock.
 */
#include "threads/CurrentThread.h"

#include "threads/Safe.h"

#include <atomic>
#include <optional>
#include <shared_mutex>

namespace tolvan::threads {

namespace {

std::atomic<bool> isThreadCheckingEnabled_{false};

safe::Safe<std::optional<std::thread::id>, std::shared_mutex>& currentThreadMainThreadId()
{
    static safe::Safe<std::optional<std::thread::id>, std::shared_mutex> mainThreadId;
    return mainThreadId;
}

}  // namespace

CurrentThread::CurrentThread(std::thread::id id) : m_id(id) {}

void CurrentThread::setMainThread(std::thread::id id)
{
    currentThreadMainThreadId().assign(id);
}

void CurrentThread::enableMainThreadChecking()
{
    isThreadCheckingEnabled_ = true;
}

void CurrentThread::disableMainThreadChecking()
{
    isThreadCheckingEnabled_ = false;
}

bool CurrentThread::isMainThreadCheckingEnabled()
{
    return isThreadCheckingEnabled_;
}

bool CurrentThread::isMainThread() const
{
    if (!isThreadCheckingEnabled_) {
        return false;
    }
    // The lock is held until the function returns, so the empty check and the comparison see the
    // same id.
    const auto mainThreadId = currentThreadMainThreadId().writeAccess();
    return mainThreadId->has_value() && **mainThreadId == m_id;
}

}  // namespace tolvan::threads
