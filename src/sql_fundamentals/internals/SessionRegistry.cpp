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

std::timed_mutex& SessionRegistry::writeMutex(const std::string& key)
{
    const std::lock_guard lock(m_writeMutexesMutex);
    return m_writeMutexes.try_emplace(key).first->second;
}

void SessionRegistry::boundWaits(std::chrono::milliseconds bound)
{
    // The stop's first call begins the bound; a later step of the same stop that bounds the waits
    // again keeps that beginning (and the shorter bound), so that the steps' waits do not add up.
    const auto current = m_bound.load();
    if (current < 0) {
        m_boundBegan.store(std::chrono::steady_clock::now().time_since_epoch().count());
        m_bound.store(bound.count());
    } else if (bound.count() < current) {
        m_bound.store(bound.count());
    }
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
    // Every wait that began within the bound ends with it; one that begins later gets a tenth of
    // it: the writers of a stop queue on the file's write mutex, and a full bound each would add
    // up to one per writer behind another program's lock.
    const auto end =
        std::max(boundBegan + std::chrono::milliseconds(bound), waitBegan + std::chrono::milliseconds(bound) / 10);
    return std::chrono::steady_clock::now() >= end;
}

bool SessionRegistry::isPastWorkingWriterBound(std::chrono::steady_clock::time_point waitBegan) const
{
    const auto bound = m_bound.load();
    if (bound < 0) {
        return false;
    }
    // The client's own work on a busy machine takes longer than a wait for another program is
    // given, but a writer that does not let go (a disk that does not answer) must not hold the stop
    // without end.
    constexpr int workingWriterBounds = 6;
    const std::chrono::steady_clock::time_point boundBegan{std::chrono::steady_clock::duration(m_boundBegan.load())};
    const auto end = std::max(boundBegan + std::chrono::milliseconds(bound) * workingWriterBounds,
                              waitBegan + std::chrono::milliseconds(bound));
    return std::chrono::steady_clock::now() >= end;
}

void SessionRegistry::boundLoopThreadWaits(std::chrono::milliseconds bound)
{
    m_loopThread.store(std::this_thread::get_id());
    noteLoopTurn();
    m_loopHeldOut.store(0);
    m_loopBound.store(bound.count());
}

void SessionRegistry::noteLoopTurn() noexcept
{
    m_loopTurn.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void SessionRegistry::liftLoopThreadWaitBound()
{
    m_loopBound.store(-1);
    m_loopHeldOut.store(0);
}

std::optional<std::chrono::steady_clock::time_point>
SessionRegistry::loopThreadWaitEnd(std::chrono::steady_clock::time_point waitBegan) const
{
    const auto bound = m_loopBound.load();
    if (bound < 0 || m_loopThread.load() != std::this_thread::get_id()) {
        return std::nullopt;
    }
    const std::chrono::steady_clock::time_point turn{std::chrono::steady_clock::duration(m_loopTurn.load())};
    const auto tenth = waitBegan + std::chrono::milliseconds(bound) / 10;
    const auto heldOut = m_loopHeldOut.load();
    if (heldOut != 0 &&
        waitBegan - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(heldOut)) <
            std::chrono::milliseconds(bound) * 10) {
        return tenth;
    }
    // The loop has been held up since its turn, by every wait of that turn together; a wait that
    // begins late in a long turn still gets a tenth, so that a brief commit of another thread does
    // not fail it at once.
    return std::max(turn + std::chrono::milliseconds(bound), tenth);
}

void SessionRegistry::noteLoopHeldOut() noexcept
{
    m_loopHeldOut.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void SessionRegistry::noteBusyWait(const std::string& key)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::lock_guard lock(m_busyWaitsMutex);
    m_busyWaits.insert_or_assign(key, now);
}

bool SessionRegistry::isBusyWaitedOn(const std::string& key) const
{
    // A busy handler pauses about 10 ms between its calls (more on a loaded machine): a call within
    // this span belongs to a wait that still goes on.
    constexpr std::chrono::milliseconds stillWaiting{100};
    const std::lock_guard lock(m_busyWaitsMutex);
    const auto found = m_busyWaits.find(key);
    if (found == m_busyWaits.end()) {
        return false;
    }
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(found->second)};
    return std::chrono::steady_clock::now() - last < stillWaiting;
}

}  // namespace tolvan::sql_fundamentals::internals
