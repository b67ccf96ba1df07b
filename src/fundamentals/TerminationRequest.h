#pragma once

namespace tolvan::fundamentals {

// Whether the process has been asked to end (a termination signal arrived). The signal's handler
// notes it at once, before the main thread comes to the stop and aborts the requests: a task that
// fails meanwhile (its service ended by the same Ctrl-C, say) fails for the stop, and its job
// stays for the next start. The one flag of the process that a signal handler may set; both calls
// are async-signal-safe, and nothing clears the flag.
void noteTerminationRequested() noexcept;
bool terminationRequested() noexcept;

}  // namespace tolvan::fundamentals
