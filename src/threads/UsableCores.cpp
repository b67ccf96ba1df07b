/*
 * Counts cores from the scheduler's affinity mask and decides from that count whether watching
 * threads fit.
 */
#include "threads/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tolvan::threads {

unsigned usableCores()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1U, std::thread::hardware_concurrency());
}

bool coresToSpareForWatches(unsigned usableCores, unsigned watchers)
{
    return usableCores >= 2 + watchers;
}

bool coresToSpareForWatches(unsigned watchers)
{
    return coresToSpareForWatches(usableCores(), watchers);
}

}  // namespace tolvan::threads
