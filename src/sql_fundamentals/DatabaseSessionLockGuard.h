#pragma once

#include "fundamentals/ScopeExecutor.h"

#include <memory>
#include <string>

namespace tolvan::fundamentals {
template <typename T>
class Optional;
}

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// Holds the write lock of one session from construction to destruction; movable (for example
// into an Optional). The name is what the executor logs when it runs the release at the end of
// the scope, where a failure is only logged; release() gives the lock up earlier and lets a
// failure (such as a commit that did not reach the disk) reach the caller.
class DatabaseSessionLockGuard : public fundamentals::ScopeExecutor {
public:
    DatabaseSessionLockGuard(std::string name, DatabaseSession& session);

    // An empty Optional when the session already holds its write lock (nothing is logged),
    // otherwise a guard.
    static fundamentals::Optional<DatabaseSessionLockGuard> lockIfUnlocked(const std::string& name,
                                                                           DatabaseSession& session);

    // Releases the lock now; the end of the scope then releases nothing. Throws what unlockWrite throws.
    void release();

private:
    struct Held {
        DatabaseSession* session;
        bool released = false;
    };

    DatabaseSessionLockGuard(std::string name, std::shared_ptr<Held> held);
    static std::shared_ptr<Held> acquire(DatabaseSession& session);
    static void releaseHeld(Held& held);

    std::shared_ptr<Held> m_held;
};

}  // namespace tolvan::sql_fundamentals
