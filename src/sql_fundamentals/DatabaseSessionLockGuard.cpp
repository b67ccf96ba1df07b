/*
 * Ties a session's write lock to a scope: the lock is taken before the base executor is
 * constructed, and the executor's closure gives it back. Guard and closure share one Held record,
 * so an early release() and the end of the scope meet the same flag and unlock once.
 */
#include "sql_fundamentals/DatabaseSessionLockGuard.h"

#include "fundamentals/Optional.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"

namespace tolvan::sql_fundamentals {

using service_library::Logger;

DatabaseSessionLockGuard::DatabaseSessionLockGuard(std::string name, DatabaseSession& session)
    : DatabaseSessionLockGuard(std::move(name), acquire(session))
{
}

// The closure keeps its own reference to Held and never touches the guard, so moving the guard
// leaves it valid.
DatabaseSessionLockGuard::DatabaseSessionLockGuard(std::string name, std::shared_ptr<Held> held)
    : ScopeExecutor(std::move(name), [held] { releaseHeld(*held); }), m_held(std::move(held))
{
}

std::shared_ptr<DatabaseSessionLockGuard::Held> DatabaseSessionLockGuard::acquire(DatabaseSession& session)
{
    Logger::ChannelInfo(databaseChannel, "Taking store write lock for session '{}'.", session.name());
    session.lockWrite();
    return std::make_shared<Held>(Held{&session});
}

void DatabaseSessionLockGuard::releaseHeld(Held& held)
{
    if (held.released) {
        return;
    }
    // Set before the unlock: if unlockWrite throws, the end of the scope does not unlock again.
    held.released = true;
    held.session->unlockWrite();
    Logger::ChannelInfo(databaseChannel, "Released store write lock for session '{}'.", held.session->name());
}

void DatabaseSessionLockGuard::release()
{
    releaseHeld(*m_held);
}

fundamentals::Optional<DatabaseSessionLockGuard> DatabaseSessionLockGuard::lockIfUnlocked(const std::string& name,
                                                                                          DatabaseSession& session)
{
    if (session.isWriteLocked()) {
        return fundamentals::nullOpt;
    }
    return fundamentals::Optional<DatabaseSessionLockGuard>(DatabaseSessionLockGuard(name, session));
}

}  // namespace tolvan::sql_fundamentals
