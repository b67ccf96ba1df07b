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

}  // namespace tolvan::sql_fundamentals
