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
    return std::max(1U, std::thread::hardware_concurrency());
}

bool coresToSpareForWatches(unsigned usableCores)
{
    constexpr unsigned fewestForWatches = 4;
    return usableCores >= fewestForWatches;
}

bool coresToSpareForWatches()
{
    return coresToSpareForWatches(usableCores());
}

}  // namespace tolvan::threads
