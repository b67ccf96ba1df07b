#include "service_library/internals/ProcFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>

namespace tolvan::service_library::internals::proc_file_system {
namespace {

constexpr std::uint32_t kernelThreadFlag = 0x00200000;  // PF_KTHREAD

std::string processEntry(Pid pid, const char* name)
{
    return fmt::format("/proc/{}/{}", pid.value(), name);
}

[[noreturn]] void throwErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Reads /proc/<pid>/<name> whole; answers 0 or the errno of the failing call.
int readEntry(Pid pid, const char* name, std::string& content)
{
    const int descriptor = ::open(processEntry(pid, name).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    content.clear();
    char buffer[4096];
    int error = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = errno;  // ESRCH already when the process has just ended
            break;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return error;
}

// After a failed access below /proc/<pid>: a missing entry of a process that is gone, or that has
// ended and waits to be reaped, means that the process no longer exists.
int errorForMissingEntry(Pid pid, int error)
{
    if (error != ENOENT) {
        return error;
    }
    std::string text;
    if (readEntry(pid, "stat", text) != 0) {
        return ESRCH;
    }
    try {
        return parseStatusText(text).isZombie() ? ESRCH : ENOENT;
    } catch (const std::system_error&) {
        return ENOENT;
    }
}

std::string readWholeFile(Pid pid, const char* name)
{
    std::string content;
    if (const int error = readEntry(pid, name, content); error != 0) {
        throwErrno(errorForMissingEntry(pid, error), processEntry(pid, name));
    }
    return content;
}

// The text after the field's name on its line of /proc/<pid>/status.
std::string statusField(Pid pid, std::string_view name)
{
    std::istringstream lines(readWholeFile(pid, "status"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with(name)) {
            return line.substr(name.size());
        }
    }
    throwErrno(EINVAL, processEntry(pid, "status"));
}

bool parsePid(const char* name, Pid::ValueType& value)
{
    const char* end = name + std::char_traits<char>::length(name);
    const auto [last, error] = std::from_chars(name, end, value);
    return error == std::errc{} && last == end && value > 0;
}

}  // namespace

bool ProcessStatus::isKernelThread() const
{
    return (flags & kernelThreadFlag) != 0;
}

std::vector<Pid> listProcessEntries()
{
    std::vector<Pid> result;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir("/proc"), &::closedir);
    if (!directory) {
        return result;
    }
    while (const dirent* entry = ::readdir(directory.get())) {
        Pid::ValueType value = 0;
        if (parsePid(entry->d_name, value)) {
            result.emplace_back(value);
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<Pid> listProcessIds()
{
    auto result = listProcessEntries();
    std::erase_if(result, [](Pid pid) {
        try {
            return readStatus(pid).isKernelThread();
        } catch (const std::system_error&) {
            return true;  // ended while the table was read
        }
    });
    return result;
}

ProcessStatus parseStatusText(const std::string& text)
{
    // "pid (name) state ppid ..."; the name may hold spaces and parentheses, so the fields start
    // after the last closing parenthesis.
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        throwErrno(EINVAL, "unexpected stat text");
    }
    std::istringstream fields(text.substr(nameEnd + 1));
    ProcessStatus status;
    Pid::ValueType parent = 0;
    std::string skipped;
    fields >> status.state >> parent;
    for (int field = 5; field <= 8; ++field) {
        fields >> skipped;
    }
    fields >> status.flags;
    for (int field = 10; field <= 21; ++field) {
        fields >> skipped;
    }
    fields >> status.startTime;
    if (!fields) {
        throwErrno(EINVAL, "unexpected stat text");
    }
    status.parent = Pid(parent);
    return status;
}

ProcessStatus readStatus(Pid pid)
{
    if (pid.value() <= 0) {
        throwErrno(ESRCH, "no such process");
    }
    return parseStatusText(readWholeFile(pid, "stat"));
}

namespace {

// The target of the link /proc/<pid>/<name>.
std::string readLinkOfProcess(Pid pid, const char* name)
{
    const std::string path = processEntry(pid, name);
    std::string target(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            throwErrno(errorForMissingEntry(pid, errno), path);
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            // The kernel appends " (deleted)" once the file was removed or replaced while it runs
            // (or the folder removed while the process stays in it); the process still uses the
            // file of that path. A file whose name really ends so exists under that name.
            constexpr std::string_view deleted = " (deleted)";
            struct stat status {};
            if (target.size() > deleted.size() && target.ends_with(deleted) && ::lstat(target.c_str(), &status) != 0) {
                target.resize(target.size() - deleted.size());
            }
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

std::string readExecutablePath(Pid pid)
{
    return readLinkOfProcess(pid, "exe");
}

std::string readWorkingFolder(Pid pid)
{
    return readLinkOfProcess(pid, "cwd");
}

namespace {

std::vector<std::string> nulSeparatedWords(const std::string& content)
{
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin < content.size()) {
        auto end = content.find('\0', begin);
        if (end == std::string::npos) {
            end = content.size();
        }
        words.emplace_back(content, begin, end - begin);
        begin = end + 1;
    }
    return words;
}

}  // namespace

std::vector<std::string> readCommandLine(Pid pid)
{
    return nulSeparatedWords(readWholeFile(pid, "cmdline"));
}

std::vector<std::string> readEnvironment(Pid pid)
{
    return nulSeparatedWords(readWholeFile(pid, "environ"));
}

std::uint32_t readEffectiveUserId(Pid pid)
{
    std::istringstream ids(statusField(pid, "Uid:"));
    std::uint32_t real = 0;
    std::uint32_t effective = 0;
    if (!(ids >> real >> effective)) {
        throwErrno(EINVAL, processEntry(pid, "status"));
    }
    return effective;
}

Pid readThreadGroupId(Pid pid)
{
    std::istringstream ids(statusField(pid, "Tgid:"));
    Pid::ValueType group = 0;
    if (!(ids >> group) || group <= 0) {
        throwErrno(EINVAL, processEntry(pid, "status"));
    }
    return Pid(group);
}

}  // namespace tolvan::service_library::internals::proc_file_system
