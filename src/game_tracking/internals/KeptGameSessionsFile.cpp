/*
 * Gives the kept sessions' text file its disk operations: a whole read, an append of one line and
 * a replacement of the whole text. The read keeps "no lines" (an empty text) apart from
 * "unreadable" (nullopt), since a caller rewrites from what it read and would otherwise wipe lines
 * it had not seen. The append answers NoLines or NotAfterAWholeLine without writing, which leaves
 * the caller free to fall back on a replacement. No state is kept here between calls, so the order
 * of a read and the write based on it rests on the caller's lock.
 */
#include "game_tracking/internals/KeptGameSessionsFile.h"

#include "file_system/ReplacementFile.h"
#include "service_library/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace tolvan::game_tracking::internals {

using tolvan::service_library::Logger;

std::optional<std::string> readKeptText(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging when a pipe without a writer stands at the path; the
    // type check below then turns it away.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        Logger::Error("The kept game sessions' file '{}' could not be read: {}", path, std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        Logger::Error("The kept game sessions' file '{}' could not be read: {}", path, std::strerror(errno));
        ::close(descriptor);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        Logger::Error("The kept game sessions' file '{}' is not a file.", path);
        ::close(descriptor);
        return text;
    }
    // The size only serves to reserve memory: the loop runs until read() returns 0, so a file that
    // differs from it is still read to its end.
    if (status.st_size > 0) {
        text.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            Logger::Error("The kept game sessions' file '{}' could not be read: {}", path, std::strerror(errno));
            ::close(descriptor);
            // The part read so far is dropped, because a caller would take it for the whole list
            // and write it back without the rest.
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return text;
}

LineAppend appendWholeLine(const std::string& path, const std::string& line, const std::function<int()>& failure)
{
    const int descriptor = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        // A folder opened for writing fails with EISDIR and ends here, while readKeptText can open
        // one and learns it from the type.
        if (errno == ENOENT || errno == EISDIR) {
            return LineAppend::NoLines;
        }
        Logger::Error("The kept game sessions' file '{}' could not be written: {}", path, std::strerror(errno));
        return LineAppend::Failed;
    }
    const auto failed = [&](int error) {
        Logger::Error("The kept game sessions' file '{}' could not be written: {}", path, std::strerror(error));
        ::close(descriptor);
        return LineAppend::Failed;
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return failed(errno);
    }
    if (!S_ISREG(status.st_mode) || status.st_size == 0) {
        ::close(descriptor);
        return LineAppend::NoLines;
    }
    char last = 0;
    // Of a file of 120 bytes this reads offset 119; an empty file has left above, so the offset is
    // never negative.
    if (::pread(descriptor, &last, 1, status.st_size - 1) != 1) {
        return failed(errno == 0 ? EIO : errno);
    }
    if (last != '\n') {
        ::close(descriptor);
        return LineAppend::NotAfterAWholeLine;
    }
    if (const int error = failure ? failure() : 0; error != 0) {
        return failed(error);
    }
    ssize_t written = 0;
    do {
        written = ::write(descriptor, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(line.size()) || ::fsync(descriptor) != 0) {
        // A short write sets no errno, so ENOSPC stands in: with 30 of 80 bytes written to a file
        // of 1000, the error is ENOSPC and the file is cut back to 1000. The error is taken before
        // ftruncate and fsync, which may overwrite errno.
        const int error = written < 0 || written == static_cast<ssize_t>(line.size()) ? errno : ENOSPC;
        if (written > 0 && ::ftruncate(descriptor, status.st_size) == 0) {
            (void)::fsync(descriptor);
        }
        return failed(error);
    }
    ::close(descriptor);
    return LineAppend::Written;
}

bool replaceKeptText(const std::string& path, const std::string& text, const std::function<int()>& failure)
{
    // Asked before anything is touched, so a simulated failure leaves the file as it was. Unlike
    // in appendWholeLine, `failure` must hold a function here: calling an empty one throws.
    if (const int error = failure(); error != 0) {
        Logger::Error("The kept game sessions' file '{}' could not be written: {}", path, std::strerror(error));
        return false;
    }
    if (text.empty()) {
        // The folder is flushed as after every rewrite: a removal lost to a power loss would bring
        // back sessions that were stored since.
        if (const int error = file_system::removeFileDurably(path); error != 0) {
            Logger::Error("The kept game sessions' file '{}' could not be removed: {}", path, std::strerror(error));
            return false;
        }
        return true;
    }
    file_system::ReplacementFile file(path);
    // The commit comes last and is skipped when the open or the write failed, so a half-written
    // text never takes the file's place. The mode lets only the owner read and write it.
    if (!file.isOpen() || !file.write(text) || !file.commit(S_IRUSR | S_IWUSR)) {
        Logger::Error("The kept game sessions' file '{}' could not be written: {}", path, std::strerror(file.error()));
        return false;
    }
    return true;
}

}  // namespace tolvan::game_tracking::internals
