#include "sql_fundamentals/internals/SessionRegistry.h"

#include "fundamentals/ContainerAlgorithms.h"

#include <algorithm>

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

void SessionRegistry::boundWaits(std::chrono::milliseconds bound)
{
    m_boundBegan.store(std::chrono::steady_clock::now().time_since_epoch().count());
    m_bound.store(bound.count());
}

void SessionRegistry::liftWaitBound()
{
    m_bound.store(-1);
}

bool SessionRegistry::isPastWaitBound(std::chrono::steady_clock::time_point waitBegan) const
{
    const auto bound = m_bound.load();
    if (bound < 0) {
        return false;
    }
    const std::chrono::steady_clock::time_point boundBegan{std::chrono::steady_clock::duration(m_boundBegan.load())};
    const auto from = std::max(boundBegan, waitBegan);
    return std::chrono::steady_clock::now() - from >= std::chrono::milliseconds(bound);
}

}  // namespace tolvan::sql_fundamentals::internals
