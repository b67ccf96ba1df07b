/*
 * Binds a guard on its first call by double-checked locking; once bound, calls compare ids without
 * taking the mutex.
 */
#include "threads/ThreadGuard.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ThreadIdToString.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::threads {

void ThreadGuard::verifyThread(std::string_view callName) const
{
    const auto calling = std::this_thread::get_id();
    if (!m_bound.load(std::memory_order_acquire)) {
        const std::lock_guard lock(m_mutex);
        // Another thread may have bound the guard while this one waited for the mutex. Without
        // this second look its id would be overwritten; with it, the later thread falls through to
        // the comparison.
        if (!m_bound.load(std::memory_order_relaxed)) {
            m_threadId = calling;
            m_bound.store(true, std::memory_order_release);
            return;
        }
    }
    if (m_threadId == calling) {
        return;
    }
    auto message = fmt::format(
        "Not thread safe call '{}' was made from different thread than it was initially assigned to (TID {}).",
        callName, fundamentals::string_algorithms::toString(m_threadId));
    service_library::Logger::Critical("{}", message);
    throw error_handling::UndefinedBehaviorError(std::move(message));
}

}  // namespace tolvan::threads
