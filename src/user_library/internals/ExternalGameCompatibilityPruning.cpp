/*
 * Deletes rows whose key LibraryReleases no longer holds, as one statement run under a session
 * lock.
 */
#include "user_library/internals/ExternalGameCompatibilityPruning.h"

#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/WriteStatement.h"

namespace tolvan::external_platforms {

void pruneExternalGameCompatibilities(sql_fundamentals::DatabaseSession& session)
{
    using namespace Poco::Data::Keywords;
    auto guard =
        sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("pruneExternalGameCompatibilities", session);
    {
        // The inner scope destroys the statement before the guard is released.
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM ExternalGameCompatibilities WHERE gameReleaseKey NOT IN "
                     "(SELECT releaseKey FROM LibraryReleases);",
            sql_fundamentals::now;
    }
    // Without a guard no lock was taken here, so there is nothing to release.
    if (guard) {
        guard->release();
    }
}

}  // namespace tolvan::external_platforms
