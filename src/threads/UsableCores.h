#pragma once

namespace tolvan::threads {

// The cores the calling thread may run on: those of its affinity mask (a process started under
// `taskset` or in a container limited to some cores gets only those), or every core of the machine
// where the mask cannot be read. At least 1. Any thread.
unsigned usableCores();

}  // namespace tolvan::threads
