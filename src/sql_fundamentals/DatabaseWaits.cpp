/*
 * Passes each wait bound and each question about one to the single process-wide SessionRegistry,
 * so all callers share the same state. Both questions take the moment a wait began; the registry
 * answers the stop's directly, while the loop thread's is worked out here from the end the
 * registry gives.
 */
#include "sql_fundamentals/DatabaseWaits.h"

#include "sql_fundamentals/internals/SessionRegistry.h"

namespace tolvan::sql_fundamentals {

void boundDatabaseWaitsForTheStop(std::chrono::milliseconds bound)
{
    internals::SessionRegistry::instance().boundWaits(bound);
}

void liftDatabaseWaitBound()
{
    internals::SessionRegistry::instance().liftWaitBound();
}

bool isDatabaseWaitPastTheStopBound(std::chrono::steady_clock::time_point waitBegan)
{
    return internals::SessionRegistry::instance().isPastWaitBound(waitBegan);
}

void boundLoopThreadDatabaseWaits(std::chrono::milliseconds bound)
{
    internals::SessionRegistry::instance().boundLoopThreadWaits(bound);
}

void noteLoopTurn() noexcept
{
    internals::SessionRegistry::instance().noteLoopTurn();
}

void liftLoopThreadDatabaseWaitBound()
{
    internals::SessionRegistry::instance().liftLoopThreadWaitBound();
}

bool isDatabaseWaitPastTheLoopBound(std::chrono::steady_clock::time_point waitBegan)
{
    // An empty end means that no loop bound applies to this wait, so the answer is false; at the
    // exact instant of `end` the wait already counts as past.
    const auto end = internals::SessionRegistry::instance().loopThreadWaitEnd(waitBegan);
    return end && std::chrono::steady_clock::now() >= *end;
}

}  // namespace tolvan::sql_fundamentals
