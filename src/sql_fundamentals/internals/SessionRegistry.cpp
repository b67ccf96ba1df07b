#include "sql_fundamentals/internals/SessionRegistry.h"

#include "fundamentals/ContainerAlgorithms.h"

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
    return fundamentals::container_algorithms::eraseElement(m_sessions, {key, name});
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
