#pragma once

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::external_platforms {

// Deletes the external-game compatibility rows of every release that is no longer in any user's
// library, in one statement; takes the session's write lock when it does not hold it.
void pruneExternalGameCompatibilities(sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::external_platforms
