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

}  // namespace tolvan::sql_fundamentals
