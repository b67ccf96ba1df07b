#pragma once

#include <functional>
#include <string>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::sql_fundamentals::internals {

// Runs `work` under the session's write lock. When the session does not hold it already, the lock
// is taken (after `announceTake`) and released afterwards (then `announceRelease`): on success
// before returning, so that a failed commit reaches the caller; on failure by a ScopeExecutor
// named `releaseName`, which only logs what goes wrong. A lock the session already held stays.
void runUnderWriteLock(DatabaseSession& session, const std::string& releaseName,
                       const std::function<void()>& announceTake, const std::function<void()>& announceRelease,
                       const std::function<void()>& work);

}  // namespace tolvan::sql_fundamentals::internals
