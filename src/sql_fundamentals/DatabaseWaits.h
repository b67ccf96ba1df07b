#pragma once

#include <chrono>

namespace tolvan::sql_fundamentals {

// While the client stops, no connection of the process waits long for another program's lock on a
// database: from the first call on, a busy handler gives up once `bound` has passed since that
// call, or a tenth of it since its own first wait when that came later, and its statement fails as
// locked, so that the writes of the whole stop, one after another, end within about its bound. A
// later call of the same stop keeps the bound's beginning. Lifted by liftDatabaseWaitBound(),
// which only a process that goes on working after a stop (a test) needs. Thread-safe.
void boundDatabaseWaitsForTheStop(std::chrono::milliseconds bound);
// The bound of the client's stop: a stop ends within a few seconds whatever holds its databases.
inline constexpr std::chrono::milliseconds stopDatabaseWaitBound{1000};
void liftDatabaseWaitBound();

}  // namespace tolvan::sql_fundamentals
