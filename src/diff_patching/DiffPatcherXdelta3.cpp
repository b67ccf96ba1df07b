/*
 * Runs the xdelta3 program as a child process and copies its decoded output into the target.
 * apply() checks the block size and the files first, so those errors come before any process
 * exists. It then gives the decoder one pipe for output and one for error text, and loops over
 * both until each has ended. An abort, a poll failure or a write failure inside the loop kills and
 * reaps the child before leaving. The normal path reaps it too and judges the result by its exit
 * status.
 */
#include "diff_patching/DiffPatcherXdelta3.h"

#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChildEnvironment.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/Waiting.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace tolvan::diff_patching {
namespace {

constexpr int xdeltaPollMilliseconds = 100;
constexpr std::size_t xdeltaPieceSize = 1 << 20;

void xdeltaRequireReadable(const std::string& path)
{
    // Opening is the whole test: the stream closes on return, and the decoder opens the path again
    // by itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw error_handling::TracedError("Cannot open file " + path);
    }
}

// The decoder's exit: its status, after it ended by itself or was killed.
int xdeltaReap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// One piece of output at its place in the target.
bool xdeltaWriteAt(int descriptor, const char* data, std::size_t size, unsigned long long offset)
{
    // pwrite may take fewer bytes than asked. With size 1000 and a first count of 400, the next
    // call writes 600 bytes from data + 400 at offset + 400.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pwrite(descriptor, data + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of zero is a failure too, since repeating it could loop without end.
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

DiffPatcherXdelta3::DiffPatcherXdelta3(const fundamentals::PauseSignal& pause, const fundamentals::AbortSignal& abort,
                                       std::uint64_t blockSize)
    : m_pause(pause), m_abort(abort), m_blockSize(blockSize)
{
}

bool DiffPatcherXdelta3::apply(const std::string& sourcePath, const std::string& patchPath,
                               const std::string& targetRoot, const std::string& targetPath,
                               const Progress& progress) const
{
    // The accepted range is 1 to 4294967295; 1 << 32 itself is refused.
    if (m_blockSize == 0 || m_blockSize >= (std::uint64_t(1) << 32)) {
        throw error_handling::TracedError("xdelta configuration failed: the block size must be below 4 GiB.");
    }
    xdeltaRequireReadable(patchPath);
    xdeltaRequireReadable(sourcePath);
    // The size serves only as the divisor for progress, but a target whose size cannot be read is
    // refused.
    const auto targetSize = file_system::fileSize(file_system::Path(targetPath));
    if (!targetSize) {
        throw error_handling::TracedError("Cannot read output file '" + targetPath + "' size.");
    }
    file_system::OpenedBelowRoot target =
        file_system::openBelowRoot(file_system::Path(targetRoot), file_system::Path(targetPath), {O_WRONLY, 0, false});

    std::array<int, 2> output{};
    std::array<int, 2> errors{};
    // O_CLOEXEC keeps these descriptors out of the decoder; the copies that dup2 makes as its
    // stdout and stderr do not carry the flag.
    if (pipe2(output.data(), O_CLOEXEC) != 0 || pipe2(errors.data(), O_CLOEXEC) != 0) {
        throw error_handling::TracedError(std::string("Cannot start the xdelta decoder: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const std::string block = std::to_string(m_blockSize);
    std::vector<std::string> arguments = {"xdelta3", "-d", "-c", "-q", "-B", block, "-s", sourcePath, patchPath};
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, which must stay alive and unchanged until the
    // spawn returns.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    fundamentals::ChildEnvironment environment;
    const int spawned = posix_spawnp(&child, "xdelta3", &actions, nullptr, argv.data(), environment.block());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reads below would never see the end of the
    // output.
    close(output[1]);
    close(errors[1]);
    const fundamentals::ScopeExecutor closePipes("Closing xdelta pipes.", [&] {
        close(output[0]);
        close(errors[0]);
    });
    // posix_spawnp returns the error number itself, so the text comes from `spawned` and not from
    // errno.
    if (spawned != 0) {
        throw error_handling::TracedError(std::string("Cannot start the xdelta decoder: ") + std::strerror(spawned));
    }

    std::string stderrText;
    std::vector<char> piece(xdeltaPieceSize);
    unsigned long long written = 0;
    bool outputOpen = true;
    bool errorsOpen = true;
    while (outputOpen || errorsOpen) {
        // While paused nothing is read, and the decoder waits on its full pipe.
        fundamentals::waitWhenPaused(m_pause, m_abort);
        // Tested after the pause wait, so an abort raised during a pause is seen before more is
        // read. Pieces already written stay in the target.
        if (m_abort) {
            kill(child, SIGKILL);
            xdeltaReap(child);
            return false;
        }
        // poll ignores a negative descriptor, so a pipe that has ended no longer wakes the loop.
        // The timeout brings the loop back to the abort test when the decoder is silent.
        std::array<pollfd, 2> polled = {pollfd{outputOpen ? output[0] : -1, POLLIN, 0},
                                        pollfd{errorsOpen ? errors[0] : -1, POLLIN, 0}};
        if (poll(polled.data(), polled.size(), xdeltaPollMilliseconds) < 0 && errno != EINTR) {
            kill(child, SIGKILL);
            xdeltaReap(child);
            throw error_handling::TracedError(std::string("Error returned from Xdelta while applying a patch: '") +
                                              std::strerror(errno) + "'");
        }
        if (errorsOpen && (polled[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t count = read(errors[0], piece.data(), piece.size());
            if (count > 0) {
                stderrText.append(piece.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                errorsOpen = false;
            }
        }
        if (outputOpen && (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t count = read(output[0], piece.data(), piece.size());
            if (count > 0) {
                if (!xdeltaWriteAt(target.descriptor(), piece.data(), static_cast<std::size_t>(count), written)) {
                    kill(child, SIGKILL);
                    xdeltaReap(child);
                    throw error_handling::TracedError("Writing to file " + targetPath + " failed");
                }
                written += static_cast<unsigned long long>(count);
                // An empty target reports no progress, which avoids a division by zero. With 1 MiB
                // of 4 MiB written the value is 0.25.
                if (progress && *targetSize > 0) {
                    progress(static_cast<long double>(written) / static_cast<long double>(*targetSize));
                }
            } else if (count == 0 || errno != EINTR) {
                outputOpen = false;
            }
        }
    }
    const int status = xdeltaReap(child);
    if (!target.close()) {
        throw error_handling::TracedError("Writing to file " + targetPath + " failed");
    }
    // Death by a signal counts as failure just like a nonzero exit code. Trailing line breaks go
    // so that the closing quote follows the decoder's text directly.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        while (!stderrText.empty() && (stderrText.back() == '\n' || stderrText.back() == '\r')) {
            stderrText.pop_back();
        }
        throw error_handling::TracedError("Error returned from Xdelta while applying a patch: '" + stderrText + "'");
    }
    return true;
}

}  // namespace tolvan::diff_patching
