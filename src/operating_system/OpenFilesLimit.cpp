#include "operating_system/OpenFilesLimit.h"

#include <sys/resource.h>

namespace tolvan::operating_system {

OpenFilesLimit raiseOpenFilesLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {};
    }
    OpenFilesLimit result{limit.rlim_cur, limit.rlim_cur, limit.rlim_max};
    if (limit.rlim_cur == RLIM_INFINITY || (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur >= limit.rlim_max)) {
        return result;
    }
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
#ifdef OPEN_MAX
    // macOS refuses an unlimited soft limit for open files; OPEN_MAX is the most it takes.
    if (raised.rlim_cur == RLIM_INFINITY || raised.rlim_cur > OPEN_MAX) {
        raised.rlim_cur = OPEN_MAX;
    }
#endif
    if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        result.now = raised.rlim_cur;
    }
    return result;
}

}  // namespace tolvan::operating_system
