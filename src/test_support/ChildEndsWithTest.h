#pragma once

#include <QProcess>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace tolvan::test_support {

// The child started by `process` gets SIGKILL when the thread that starts it (the test's main
// thread) ends, however the test program ends (its time limit's SIGKILL too): a test leaves no
// helper process behind. Set before `start`.
inline void childEndsWithTest(QProcess& process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test ended before the child could ask for the signal.
        if (::getppid() != parent) {
            ::_exit(127);
        }
    });
}

}  // namespace tolvan::test_support
