#include "service_library/internals/LogFileChannel.h"

#include <Poco/Exception.h>
#include <Poco/Message.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace tolvan::service_library::internals {
namespace {

constexpr mode_t logFileMode = 0644;
constexpr std::uint64_t megabyte = 1024 * 1024;

std::string errorText(int error)
{
    return std::strerror(error);
}

}  // namespace

LogFileChannel::LogFileChannel(std::string path, std::uint32_t maxArchives, std::uint32_t maxSizeMegabytes)
    : m_path(std::move(path)), m_maxArchives(std::max<std::uint32_t>(maxArchives, 1)),
      m_maxSize(std::max<std::uint64_t>(maxSizeMegabytes, 1) * megabyte), m_rotateAt(m_maxSize)
{
}

LogFileChannel::~LogFileChannel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void LogFileChannel::open()
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        openLocked();
    }
}

void LogFileChannel::close()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool LogFileChannel::hasLogFileMode() const
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0 && m_hasLogFileMode;
}

void LogFileChannel::log(const Poco::Message& message)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        openLocked();
    }
    // The file's own size: other processes (starts that hand their arguments over) append to it too.
    struct stat status {};
    if (::fstat(m_fd, &status) == 0) {
        m_size = static_cast<std::uint64_t>(status.st_size);
    }
    if (m_size >= m_rotateAt && mayRotateLocked()) {
        rotateLocked();
    }
    // A line cut short (by a kill in an earlier run, or by a full disk) is not continued.
    std::string line = m_atLineStart ? std::string() : std::string("\n");
    line += message.getText();
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Poco::WriteFileException(m_path, errorText(errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        m_size += static_cast<std::uint64_t>(written);
        m_atLineStart = written > 0 ? data[-1] == '\n' : m_atLineStart;
    }
}

void LogFileChannel::openLocked()
{
    // Another process may rotate the file between our opening and our lock: then the path names a
    // new file, and that one is ours.
    for (int attempt = 0; attempt < 8; ++attempt) {
        openPathLocked();
        if (pathNamesOpenFileLocked()) {
            return;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    openPathLocked();
}

bool LogFileChannel::pathNamesOpenFileLocked() const
{
    struct stat opened {};
    struct stat named {};
    // A path that cannot be looked at is left to the next opening to report.
    return ::fstat(m_fd, &opened) != 0 || ::lstat(m_path.c_str(), &named) != 0 ||
           (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino);
}

bool LogFileChannel::mayRotateLocked()
{
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    // A file system that keeps no such locks (some network and user-space ones answer so) cannot
    // tell whether another process writes the file; its log is rotated by size as before rather
    // than left to grow for ever.
    if (errno != EWOULDBLOCK && errno != EINTR) {
        return true;
    }
    // A failed conversion may have given up the shared lock: every process that writes the file
    // holds one for as long as it has the file open.
    while (::flock(m_fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    // Meanwhile the file's last other writer may have rotated it: the new file is the one to write.
    if (!pathNamesOpenFileLocked()) {
        ::close(m_fd);
        m_fd = -1;
        openLocked();
    }
    return false;
}

void LogFileChannel::openPathLocked()
{
    // O_NONBLOCK keeps a FIFO planted at the path from blocking the opening; it is refused below.
    // Reading too: the last byte tells whether the file ends inside a line.
    const int flags = O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(m_path.c_str(), flags, logFileMode);
    if (fd < 0 && errno == ELOOP) {
        struct stat status {};
        if (::lstat(m_path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && ::unlink(m_path.c_str()) == 0) {
            fd = ::open(m_path.c_str(), flags | O_EXCL, logFileMode);
        } else {
            errno = ELOOP;
        }
    }
    if (fd < 0) {
        throw Poco::OpenFileException(m_path, errorText(errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Poco::OpenFileException(m_path, "not a regular file");
    }
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags >= 0) {
        ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    }
    // Shared for as long as the file is open here; only a process that finds no other holder takes
    // it exclusively, to rotate. A rotation under way holds it exclusively for a few renames.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(status.st_size);
    char last = '\n';
    m_atLineStart = status.st_size == 0 || ::pread(fd, &last, 1, status.st_size - 1) != 1 || last == '\n';
    m_hasLogFileMode = (status.st_mode & 07777) == logFileMode || ::fchmod(fd, logFileMode) == 0;
}

std::string LogFileChannel::archivePath(std::uint32_t number) const
{
    return m_path + "." + std::to_string(number);
}

void LogFileChannel::removeArchivesFromLocked(std::uint32_t first)
{
    const auto slash = m_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
    const std::string prefix = (slash == std::string::npos ? m_path : m_path.substr(slash + 1)) + ".";
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix) || name.size() == prefix.size()) {
            continue;
        }
        const auto digits = name.substr(prefix.size());
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size() && number >= first) {
            ::unlinkat(::dirfd(directory), entry->d_name, 0);
        }
    }
    ::closedir(directory);
}

void LogFileChannel::rotateLocked()
{
    // Renaming moves directory entries only, so links among the archives are never written through.
    // The exclusive lock is held until the file is archived: a process that opened it meanwhile
    // waits, then finds the path naming the new file and opens that.
    removeArchivesFromLocked(m_maxArchives - 1);
    for (std::uint32_t number = m_maxArchives - 1; number > 0; --number) {
        ::rename(archivePath(number - 1).c_str(), archivePath(number).c_str());
    }
    const bool archived = ::rename(m_path.c_str(), archivePath(0).c_str()) == 0;
    ::close(m_fd);
    m_fd = -1;
    openLocked();
    // Not archived: keep appending to the same file and try again after another full size.
    m_rotateAt = archived ? m_maxSize : m_size + m_maxSize;
}

}  // namespace tolvan::service_library::internals
