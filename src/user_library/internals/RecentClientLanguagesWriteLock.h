#pragma once

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::user_library::internals {

// Makes the session's transaction the database file's writer before it reads what it then writes.
// SQLite does not wait for another connection's write lock once a transaction has read (it fails
// at once, as waiting could deadlock); a first statement that writes waits with the session's busy
// handler instead. Call with the session's write lock held; database errors propagate.
void takeDatabaseFileWriteLock(sql_fundamentals::DatabaseSession& session);

}  // namespace tolvan::user_library::internals
