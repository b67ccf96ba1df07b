#pragma once

#include <chrono>

#include "fundamentals/Optional.h"
#include "process_launching/Pid.h"

namespace tolvan::process_launching::internals {

// Collects the exit status of children that nobody waits for, so that they do not remain zombies.
// Each child gets a small thread of its own that waits for exactly that pid: the process-wide
// SIGCHLD disposition is never touched, and children that other code waits for are never reaped
// here. The threads run detached, as long as their child runs. Usable from any thread.
class ChildExitCollector {
public:
    // Starts collecting the exit of `child`. Throws std::system_error when no thread can be made.
    static void collect(Pid child);

    // Forgets the end of an earlier process that had the pid of `child`, a child just started: a
    // later question about the new child (collected or not) never gets the earlier one's end. The
    // function that starts children calls it.
    static void childStarted(Pid child);

    // The wait status (as waitpid gives it) of a collected child, one of the latest that ended,
    // once it is known within the time-out; empty for a child never collected here. A pid that a
    // newer child got is that child's: the status of an earlier process with it is gone.
    static fundamentals::Optional<int> awaitWaitStatus(Pid child, std::chrono::milliseconds timeout);

    // Waits until the exit of `child` has been collected (true) or the time-out has passed.
    static bool awaitCollectionForTesting(Pid child, std::chrono::milliseconds timeout);
};

}  // namespace tolvan::process_launching::internals
