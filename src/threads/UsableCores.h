#pragma once

namespace tolvan::threads {

// The cores the calling thread may run on: those of its affinity mask (a process started under
// `taskset` or in a container limited to some cores gets only those), or every core of the machine
// where the mask cannot be read. At least 1. Any thread.
unsigned usableCores();

// Whether a pool may keep one of its threads watching for its next task for a moment instead of
// sleeping at once: the watch takes a core while it lasts, which a machine of fewer than four
// needs for the work itself.
bool coresToSpareForWatches(unsigned usableCores);
bool coresToSpareForWatches();

}  // namespace tolvan::threads
