#pragma once

#include <cstdint>

namespace tolvan::sql_fundamentals {

class DatabaseSession;

// The rows changed by the last INSERT, UPDATE or DELETE that finished on the session's connection,
// and the row id of its last successful INSERT, read from the connection itself: a store that runs
// a write by the thousand needs no "SELECT CHANGES()" statement of its own, and its write stays a
// single statement the session runs on its compiled copy. Both throw GeneralDatabaseError while the
// session is closed.
std::uint64_t changedRows(DatabaseSession& session);
std::int64_t lastInsertRowId(DatabaseSession& session);

}  // namespace tolvan::sql_fundamentals
