#include "process_launching/internals/FolderMembership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "file_system/PathFunctions.h"
#include "fundamentals/PathAlgorithms.h"
#include "process_launching/internals/LaunchRecords.h"
#include "service_library/internals/ProcFileSystem.h"

namespace tolvan::process_launching::internals {
namespace {

namespace proc = service_library::internals::proc_file_system;

std::string withSeparator(std::string text)
{
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

// A file below the folder (the file itself is no folder of its own).
bool fileIn(const std::string& path, const ResolvedFolder& folder)
{
    return file_system::normalizeCase(path).starts_with(folder.path);
}

// The folder itself or one below it.
bool folderIn(const std::string& path, const ResolvedFolder& folder)
{
    return fileIn(withSeparator(path), folder);
}

// A link of the process read by `read`: 0 and its target, ESRCH for a process that has ended, the
// errno otherwise.
int readProcessLink(Pid pid, std::string (*read)(Pid), std::string& target)
{
    try {
        target = read(pid);
        return 0;
    } catch (const std::system_error& error) {
        return error.code().value();
    }
}

// The owner of the process's entry of the process table (the superuser's for a process that may not
// be examined, a program started with another user's rights among them); none once it has ended.
fundamentals::Optional<uid_t> entryOwner(Pid pid)
{
    struct stat status {};
    if (::stat(("/proc/" + std::to_string(pid.value())).c_str(), &status) != 0) {
        return fundamentals::nullOpt;
    }
    return status.st_uid;
}

}  // namespace

ResolvedFolder resolvedFolder(const std::string& directory)
{
    if (directory.empty()) {
        return {};
    }
    std::filesystem::path path(fundamentals::path_algorithms::normalizePath(directory));
    std::error_code error;
    if (auto absolute = std::filesystem::absolute(path, error); !error) {
        path = std::move(absolute);
    }
    // Every step resolved in its order before the next is taken, as the kernel walks a path: the
    // ".." after a link leaves the link's target, not the link. Only the steps that do not exist
    // are taken as written.
    auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error || resolved.empty()) {
        resolved = path.lexically_normal();
    }
    return {withSeparator(file_system::normalizeCase(resolved.generic_string()))};
}

FolderHold holdOf(const ProcessFacts& facts, const ResolvedFolder& folder)
{
    if (folder.namesNoFolder()) {
        return FolderHold::None;
    }
    if (facts.launchedForFolder) {
        return FolderHold::Launched;
    }
    if (facts.executable && fileIn(*facts.executable, folder)) {
        return FolderHold::Program;
    }
    if (!facts.childOfClient && facts.workingFolder && folderIn(*facts.workingFolder, folder)) {
        return FolderHold::WorkingFolder;
    }
    return facts.unreadableError != 0 ? FolderHold::Unreadable : FolderHold::None;
}

bool belongsToFolder(const ProcessFacts& facts, const ResolvedFolder& folder)
{
    return holdOf(facts, folder) != FolderHold::None;
}

ProcessFacts readProcessFacts(Pid pid, FolderClaim claim)
{
    ProcessFacts facts;
    std::string target;
    const int executableError = readProcessLink(pid, &proc::readExecutablePath, target);
    if (executableError == 0) {
        facts.executable = target;
        // The working folder is readable exactly when the executable is.
        if (claim == FolderClaim::Files && pid.value() != ::getpid() &&
            readProcessLink(pid, &proc::readWorkingFolder, target) == 0) {
            facts.workingFolder = target;
            try {
                facts.childOfClient = proc::readStatus(pid).parent.value() == ::getpid();
            } catch (const std::system_error&) {
                // ended meanwhile
            }
        }
        return facts;
    }
    // Ended, a kernel thread (no executable at all) or a process the client may not examine
    // (another user's): nothing the kernel gives ties it to a folder.
    if (claim == FolderClaim::Programs || executableError == ESRCH || executableError == ENOENT ||
        executableError == EACCES || executableError == EPERM) {
        return facts;
    }
    // Any other failure with a process of the client's own user: the checks are on the safe side.
    if (const auto owner = entryOwner(pid); owner && *owner == ::geteuid()) {
        facts.unreadableError = executableError;
    }
    return facts;
}

std::vector<Pid> launchedInto(const ResolvedFolder& folder)
{
    std::vector<Pid> launched;
    if (folder.namesNoFolder()) {
        return launched;
    }
    for (const auto& record : liveLaunchRecords()) {
        if (record.folder.starts_with(folder.path)) {
            launched.push_back(record.pid);
        }
    }
    return launched;
}

void recordLaunch(const std::string& directory, Pid pid)
{
    auto folder = resolvedFolder(directory);
    const auto startTime = liveStartTime(pid);
    if (folder.namesNoFolder() || startTime == 0) {
        return;
    }
    static_cast<void>(addLaunchRecord(LaunchRecord{pid, startTime, std::move(folder.path)}));
}

}  // namespace tolvan::process_launching::internals
