/*
 * Runs code on a tmpfs of limited size by forking a child, which enters its own mount namespace,
 * mounts the volume, runs the body and writes one report into a pipe. The report's first letter
 * tells the parent how far the child came: "M" for a body that ran on the mounted volume, "S" for
 * a setup that failed. The parent reads to the pipe's end, reaps the child and turns the letter
 * into the outcome. The mounting step can also be used alone, and then changes the calling process
 * for good.
 */
#include "test_support/SmallVolume.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

namespace tolvan::test_support {
namespace {

bool writeWholeText(int descriptor, std::string_view text)
{
    // A write may take only part of the text or be interrupted by a signal, so it goes on with the
    // rest until nothing is left.
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeSmallFile(const char* path, const std::string& text)
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool written = writeWholeText(descriptor, text);
    // The close comes first in the condition so that the descriptor is closed after a failed write
    // too.
    return ::close(descriptor) == 0 && written;
}

// Enters a private mount namespace; "" on success, else why not.
std::string enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before the new user namespace is entered: inside it the ids have no mapping yet,
        // and these calls would give the overflow id instead of the real one.
        const uid_t user = ::geteuid();
        const gid_t group = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("no private mount namespace: ") + std::strerror(errno);
        }
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied, so
        // this order matters. User 1000 writes "0 1000 1": id 0 inside stands for 1000 outside,
        // for one id.
        if (!writeSmallFile("/proc/self/setgroups", "deny") ||
            !writeSmallFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
            !writeSmallFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
            return std::string("no user mapping in the new user namespace: ") + std::strerror(errno);
        }
    }
    // Mounts made here must not travel back to the namespace the process came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    }
    return {};
}

}  // namespace

std::string mountSmallVolumeHere(const std::filesystem::path& mountPoint, std::size_t bytes, std::size_t inodes)
{
    std::string problem = enterPrivateMountNamespace();
    // 65536 bytes and 16 inodes give "size=65536,mode=0755,nr_inodes=16"; with 0 inodes the last
    // option is left out and tmpfs applies its own default.
    const std::string options =
        "size=" + std::to_string(bytes) + ",mode=0755" + (inodes == 0 ? "" : ",nr_inodes=" + std::to_string(inodes));
    // Mounts only after the namespace is private, or the volume would appear in the namespace
    // shared with other processes.
    if (problem.empty() && ::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
    }
    return problem;
}

SmallVolumeOutcome runOnSmallVolume(const std::filesystem::path& mountPoint, std::size_t bytes,
                                    const std::function<std::string()>& body, std::size_t inodes)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {false, std::string("no pipe: ") + std::strerror(errno)};
    }
    // The child has only the thread that forked, which lets it enter a user namespace even where
    // the parent runs several threads.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, std::string("no child: ") + std::strerror(errno)};
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string report;
        const std::string problem = mountSmallVolumeHere(mountPoint, bytes, inodes);
        if (problem.empty()) {
            // No exception may leave this block, or the child would unwind into its copy of the
            // caller's code and go on as a second test program.
            try {
                report = "M" + body();
            } catch (const std::exception& error) {
                report = std::string("M<exception: ") + error.what() + ">";
            } catch (...) {
                report = "M<unknown exception>";
            }
        } else {
            report = "S" + problem;
        }
        writeWholeText(fds[1], report);
        ::close(fds[1]);
        // Leaves without running exit handlers or flushing the output buffers copied from the
        // parent, which would otherwise be written twice.
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    // Reads until the end of the pipe, which comes only when every write end is closed; that is
    // why the parent closed its own first.
    for (;;) {
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    // Reaped after the reading: a child whose report outgrows the pipe blocks until it is read,
    // and waiting first would hang both.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that finishes sends at least its letter, so an empty report means it died early.
    // This counts as mounted, which keeps a crash apart from a volume that could not be mounted.
    if (output.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {true, "<child failed>" + output};
    }
    return {output.front() == 'M', output.substr(1)};
}

std::size_t fillVolume(const std::filesystem::path& folder)
{
    const std::string path = (folder / "filler").string();
    // Appends, so a second call adds to an existing filler and returns only the bytes it added
    // itself.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return 0;
    }
    const std::vector<char> block(4096, 'f');
    std::size_t total = 0;
    // Whole blocks first, then single bytes for what is left of a partly used block.
    for (const std::size_t size : {block.size(), std::size_t{1}}) {
        for (;;) {
            const ssize_t written = ::write(descriptor, block.data(), size);
            if (written <= 0) {
                break;
            }
            total += static_cast<std::size_t>(written);
        }
    }
    ::close(descriptor);
    return total;
}

}  // namespace tolvan::test_support
