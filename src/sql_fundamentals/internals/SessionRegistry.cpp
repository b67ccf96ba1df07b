#include "sql_fundamentals/internals/SessionRegistry.h"

namespace tolvan::sql_fundamentals::internals {

SessionRegistry& SessionRegistry::instance()
{
    // Never destroyed: sessions of static objects may still unregister during process exit.
    static auto* registry = new SessionRegistry();
    return *registry;
}

void SessionRegistry::add(const std::string& key, const std::string& name)
{
    const std::lock_guard lock(m_sessionsMutex);
    m_sessions.emplace(key, name);
}

bool SessionRegistry::remove(const std::string& key, const std::string& name)
{
    const std::lock_guard lock(m_sessionsMutex);
    auto [first, last] = m_sessions.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second == name) {
            m_sessions.erase(it);
            return true;
        }
    }
    return false;
}

std::multimap<std::string, std::string> SessionRegistry::snapshot() const
{
    const std::lock_guard lock(m_sessionsMutex);
    return m_sessions;
}

std::mutex& SessionRegistry::writeMutex(const std::string& key)
{
    const std::lock_guard lock(m_writeMutexesMutex);
    return m_writeMutexes.try_emplace(key).first->second;
}

}  // namespace tolvan::sql_fundamentals::internals
