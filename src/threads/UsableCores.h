#pragma once

namespace tolvan::threads {

// The cores the calling thread may run on: those of its affinity mask (a process started under
// `taskset` or in a container limited to some cores gets only those), or every core of the machine
// where the mask cannot be read. At least 1. Any thread.
unsigned usableCores();

// Whether pools may keep `watchers` threads in all watching for their next task for a moment
// instead of sleeping at once: each watch takes a core while it lasts, beside the thread that
// hands the tasks over and a core for the tasks themselves.
bool coresToSpareForWatches(unsigned usableCores, unsigned watchers);
bool coresToSpareForWatches(unsigned watchers);

}  // namespace tolvan::threads
