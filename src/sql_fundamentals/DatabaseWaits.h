#pragma once

#include <chrono>

namespace tolvan::sql_fundamentals {

// While the client stops, no connection of the process waits long for another program's lock on a
// database: from the call on, a busy handler that has waited past `bound` (counted from the call,
// or from its own first wait when that came later) gives up, and its statement fails as locked, so
// that every step of the stop ends within its bound. Lifted by liftDatabaseWaitBound(), which only
// a process that goes on working after a stop (a test) needs. Thread-safe.
void boundDatabaseWaitsForTheStop(std::chrono::milliseconds bound);
// The bound of the client's stop: a stop ends within a few seconds whatever holds its databases.
inline constexpr std::chrono::milliseconds stopDatabaseWaitBound{1000};
void liftDatabaseWaitBound();

}  // namespace tolvan::sql_fundamentals
