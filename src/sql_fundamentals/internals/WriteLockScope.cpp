#include "sql_fundamentals/internals/WriteLockScope.h"

#include "fundamentals/ScopeExecutor.h"
#include "sql_fundamentals/DatabaseSession.h"

namespace tolvan::sql_fundamentals::internals {

void runUnderWriteLock(DatabaseSession& session, const std::string& releaseName,
                       const std::function<void()>& announceTake, const std::function<void()>& announceRelease,
                       const std::function<void()>& work)
{
    const bool tookLock = !session.isWriteLocked();
    if (tookLock) {
        announceTake();
        session.lockWrite();
    }
    auto release = [&session, &announceRelease, tookLock] {
        if (tookLock && session.isWriteLocked()) {
            session.unlockWrite();
            announceRelease();
        }
    };
    const fundamentals::ScopeExecutor releaseOnFailure(releaseName, release);
    work();
    release();
}

}  // namespace tolvan::sql_fundamentals::internals
