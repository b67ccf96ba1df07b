/*
 * Sends a whole buffer through a descriptor whose kind is found by trying. An ENOTSOCK answer from
 * send switches the rest of the call to the pipe path. Either path reports a vanished peer as
 * EPIPE, which ends the loop with false.
 */
#include "test_support/DescriptorWrites.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

namespace tolvan::test_support {
namespace {

// A pipe has no MSG_NOSIGNAL: its SIGPIPE is held blocked for the write and a pending one taken.
ssize_t writeToPipe(int descriptor, const char* data, std::size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t count = ::write(descriptor, data, size);
    const int writeError = errno;
    if (count < 0 && writeError == EPIPE) {
        const timespec noWait{0, 0};
        // Taken before the old mask returns, since unblocking would deliver the signal; the zero
        // timeout keeps this from waiting.
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return count;
}

}  // namespace

bool writeAllBytes(int descriptor, std::string_view bytes)
{
    bool socket = true;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const char* data = bytes.data() + written;
        const std::size_t size = bytes.size() - written;
        ssize_t count = socket ? ::send(descriptor, data, size, MSG_NOSIGNAL) : writeToPipe(descriptor, data, size);
        if (count < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        // After 4 of 10 bytes the next turn starts at offset 4 with 6 left.
        written += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace tolvan::test_support
