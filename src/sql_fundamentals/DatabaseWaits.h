#pragma once

#include <chrono>

namespace tolvan::sql_fundamentals {

// While the client stops, no connection of the process waits long for another program's lock on a
// database: from the first call on, a busy handler gives up once `bound` has passed since that
// call, or a tenth of it since its own first wait when that came later, and its statement fails as
// locked, so that the writes of the whole stop, one after another, end within about its bound. A
// later call of the same stop keeps the bound's beginning. Lifted by liftDatabaseWaitBound(),
// which only a process that goes on working after a stop (a test) needs. Thread-safe, and safe in
// a signal handler once liftDatabaseWaitBound() or any database use has run in the process: a
// termination signal bounds the waits of the thread it interrupts, which may be the one that would
// otherwise hear of the stop only after its wait.
void boundDatabaseWaitsForTheStop(std::chrono::milliseconds bound);
// The bound of the client's stop: a stop ends within a few seconds whatever holds its databases.
inline constexpr std::chrono::milliseconds stopDatabaseWaitBound{1000};
void liftDatabaseWaitBound();
// For a wait on a database file of its own (a busy handler that is not the sessions'): whether a wait
// that began at `waitBegan` has passed the stop's bound and ends now.
bool isDatabaseWaitPastTheStopBound(std::chrono::steady_clock::time_point waitBegan);

// The thread that takes a person's input (the client's main thread, with its event loop) never
// waits long for a database that another program, or another thread of the client, holds: only
// that loop takes a quit, a click or a page's message, and none comes through while it waits. From
// boundLoopThreadDatabaseWaits() on, a wait of the calling thread for a busy database, or for a
// file's write mutex whose holder waits for another program's lock, ends once `bound` has passed
// since its loop last turned (noteLoopTurn()), or a tenth of it since the wait began when that came
// later, and its statement fails as locked. The loop then takes what came meanwhile. A holder of
// the mutex that works (another thread's long write) is waited for as on any thread, in a stop
// for six of the stop's bounds: the main thread's write is not lost to the client's own work, which
// on a busy machine outlasts a bound, and a holder that does not let go does not hold the stop. Waits of other threads
// are as before. Lifted by liftLoopThreadDatabaseWaitBound(), which only a test needs. Thread-safe; noteLoopTurn() is
// cheap enough for every turn of a loop.
void boundLoopThreadDatabaseWaits(std::chrono::milliseconds bound);
// The main thread's bound: a quit is taken within about half a second whatever holds a database,
// and the stop after it has the rest of its few seconds.
inline constexpr std::chrono::milliseconds loopThreadDatabaseWaitBound{500};
void noteLoopTurn() noexcept;
void liftLoopThreadDatabaseWaitBound();
// For a wait on a database file of its own: whether a wait of the calling thread that began at
// `waitBegan` has passed the loop thread's bound and ends now; false on any other thread.
bool isDatabaseWaitPastTheLoopBound(std::chrono::steady_clock::time_point waitBegan);

}  // namespace tolvan::sql_fundamentals
