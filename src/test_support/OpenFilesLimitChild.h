#pragma once

// Header only: a forked child that runs with a lower soft limit of open files.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tolvan::test_support {

// Runs the body in a forked child whose soft limit of open files is `softLimit` (the hard limit is
// kept, as a user's shell leaves it) and gives the child's exit code: the body's answer (0 for
// success), 101 when it threw, 100 when the limit could not be set, -1 when the child did not end.
inline int runWithOpenFilesLimit(rlim_t softLimit, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(100);
        }
        limit.rlim_cur = softLimit;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(100);
        }
        int result = 101;
        try {
            result = body();
        } catch (...) {
            result = 101;
        }
        ::_exit(result);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace tolvan::test_support
