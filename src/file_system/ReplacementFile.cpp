#include "file_system/ReplacementFile.h"

#include "fundamentals/Optional.h"

#include "service_library/internals/ProcFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace tolvan::file_system {
namespace {

// The folder of a path, with its final separator ("./" for a bare name).
std::string replacementFolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

constexpr std::string_view replacementTemporaryPrefix = ".tolvan-";

// The time of the machine's start in seconds since the epoch (whole seconds, rounded down), 0 when
// unknown.
std::int64_t replacementBootTime()
{
    std::ifstream stat("/proc/stat");
    std::string word;
    while (stat >> word) {
        if (word == "btime") {
            std::int64_t seconds = 0;
            stat >> seconds;
            return seconds;
        }
    }
    return 0;
}

// When the process started, in seconds since the epoch, never later than it really did (the boot
// time is rounded down); empty when no such process runs.
fundamentals::Optional<double> replacementProcessStart(process_launching::Pid::ValueType pid)
{
    namespace proc = service_library::internals::proc_file_system;
    try {
        const proc::ProcessStatus status = proc::readStatus(process_launching::Pid(pid));
        if (status.isZombie()) {
            return fundamentals::nullOpt;
        }
        const long ticks = ::sysconf(_SC_CLK_TCK);
        return static_cast<double>(replacementBootTime()) +
               static_cast<double>(status.startTime) / static_cast<double>(ticks > 0 ? ticks : 100);
    } catch (const std::system_error&) {
        return fundamentals::nullOpt;
    }
}

double replacementModificationTime(const struct stat& status)
{
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

// Whether no running process can be writing the file: its writer (named by `pid`, or this process
// for a file without a pid) ended, or started after the file was last written.
bool replacementTemporaryStale(const fundamentals::Optional<process_launching::Pid::ValueType>& pid,
                               const struct stat& status)
{
    const auto start = replacementProcessStart(pid ? *pid : ::getpid());
    if (!start) {
        return true;
    }
    return replacementModificationTime(status) < *start;
}

// The pid of a temporary named "<pid>-..." after its prefix; empty for another form.
fundamentals::Optional<process_launching::Pid::ValueType> replacementTemporaryPid(std::string_view rest)
{
    process_launching::Pid::ValueType pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc{} || end == rest.data() || end == rest.data() + rest.size() || *end != '-' || pid <= 0) {
        return fundamentals::nullOpt;
    }
    return pid;
}

// Removes the stale temporaries starting with the prefix; those without a pid only when
// `unnamedToo`.
void removeStaleTemporariesOf(const std::string& folder, std::string_view prefix, bool unnamedToo)
{
    const std::string directory = folder.empty() ? std::string(".") : folder;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    const int folderDescriptor = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) {
            continue;
        }
        struct stat status {};
        if (::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        const auto pid = replacementTemporaryPid(name.substr(prefix.size()));
        if ((pid || unnamedToo) && replacementTemporaryStale(pid, status)) {
            ::unlinkat(folderDescriptor, entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

}  // namespace

void removeStaleTemporaries(const std::string& folder)
{
    removeStaleTemporariesOf(folder, replacementTemporaryPrefix, true);
}

void removeStaleTemporaries(const std::string& folder, std::string_view prefix)
{
    removeStaleTemporariesOf(folder, prefix, false);
}

ReplacementFile::ReplacementFile(std::string target, StaleTemporaries stale) : m_target(std::move(target))
{
    const std::string folder = replacementFolderOf(m_target);
    if (stale == StaleTemporaries::Remove) {
        removeStaleTemporaries(folder);
    }
    // Hidden and short (the name of the target may already use all the bytes a name may have),
    // and named after this process, so that a later writer knows when it is stale.
    m_temporary = folder + std::string(replacementTemporaryPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    m_descriptor = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_descriptor < 0) {
        m_error = errno;
        m_temporary.clear();
    }
}

ReplacementFile::~ReplacementFile()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
}

bool ReplacementFile::fail()
{
    m_error = errno;
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    return false;
}

bool ReplacementFile::write(std::string_view bytes)
{
    if (m_descriptor < 0) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return fail();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReplacementFile::commit(mode_t mode, Flush flush)
{
    if (m_descriptor < 0) {
        return false;
    }
    if (::fchmod(m_descriptor, mode) != 0 || (flush == Flush::Yes && ::fsync(m_descriptor) != 0)) {
        return fail();
    }
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    if (::close(descriptor) != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        return fail();
    }
    m_temporary.clear();
    if (flush == Flush::No) {
        return true;
    }
    m_error = syncFolderOf(m_target);
    return m_error == 0;
}

int syncFolderOf(const std::string& path)
{
    const int folderDescriptor = ::open(replacementFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        return errno;
    }
    const int error = ::fsync(folderDescriptor) == 0 ? 0 : errno;
    ::close(folderDescriptor);
    return error;
}

int removeFileDurably(const std::string& path)
{
    if (::unlink(path.c_str()) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    return syncFolderOf(path);
}

mode_t permissionsOr(const std::string& path, mode_t fallback)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return fallback;
    }
    return status.st_mode & 07777;
}

}  // namespace tolvan::file_system
