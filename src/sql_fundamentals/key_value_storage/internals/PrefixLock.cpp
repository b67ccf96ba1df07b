/*
 * Hands out one lock for each prefix and implements it with a flag guarded by a mutex, because a
 * std::mutex itself may be unlocked only by the thread that locked it.
 */
#include "sql_fundamentals/key_value_storage/internals/PrefixLock.h"

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

namespace tolvan::sql_fundamentals::key_value_storage::internals {

PrefixLock& PrefixLock::of(const std::string& prefix)
{
    static std::mutex tableMutex;
    static std::map<std::string, std::unique_ptr<PrefixLock>> storageLocks;
    // Guards the table only, so waiting for one prefix does not block looking up another.
    const std::lock_guard guard(tableMutex);
    std::unique_ptr<PrefixLock>& entry = storageLocks[prefix];
    if (!entry) {
        entry = std::make_unique<PrefixLock>();
    }
    return *entry;
}

void PrefixLock::lock()
{
    std::unique_lock guard(m_mutex);
    if (m_held && m_holder == std::this_thread::get_id()) {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    // The condition is tested again on each wake-up, which covers spurious ones and a lock taken
    // by another thread first.
    m_released.wait(guard, [this] { return !m_held; });
    m_held = true;
    m_holder = std::this_thread::get_id();
}

void PrefixLock::unlock()
{
    {
        const std::lock_guard guard(m_mutex);
        if (!m_held) {
            throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
        }
        m_held = false;
        m_holder = {};
    }
    // One waiter is enough, as only one can take the lock.
    m_released.notify_one();
}

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
