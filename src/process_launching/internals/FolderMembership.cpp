#include "process_launching/internals/FolderMembership.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "file_system/PathFunctions.h"
#include "fundamentals/PathAlgorithms.h"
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

// The path as the kernel reaches it: every link of its existing part followed, the rest as
// written; the path itself when even that fails.
std::filesystem::path resolvedPath(const std::filesystem::path& path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    return error || resolved.empty() ? path : resolved;
}

// A file below the folder, in either form (the file itself is no folder of its own).
bool fileIn(const std::string& path, const FolderForms& folder)
{
    const std::string text = file_system::normalizeCase(path);
    return text.starts_with(folder.lexical) || text.starts_with(folder.resolved);
}

// The folder itself or one below it.
bool folderIn(const std::string& path, const FolderForms& folder)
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

struct LaunchRecord {
    Pid pid;
    std::uint64_t startTime = 0;
    FolderForms folder;
};

// The processes the client launched for games' folders, while they run.
struct LaunchRecords {
    std::mutex mutex;
    std::vector<LaunchRecord> records;
};

LaunchRecords& launchRecords()
{
    static LaunchRecords records;
    return records;
}

fundamentals::Optional<std::uint64_t> liveStartTime(Pid pid)
{
    try {
        const auto status = proc::readStatus(pid);
        if (!status.isZombie()) {
            return status.startTime;
        }
    } catch (const std::system_error&) {
    }
    return fundamentals::nullOpt;
}

}  // namespace

FolderForms folderForms(const std::string& directory)
{
    if (directory.empty()) {
        return {};
    }
    std::filesystem::path path(fundamentals::path_algorithms::normalizePath(directory));
    std::error_code error;
    if (const auto absolute = std::filesystem::absolute(path, error); !error) {
        path = absolute;
    }
    const auto lexical = path.lexically_normal();
    FolderForms forms;
    forms.lexical = withSeparator(file_system::normalizeCase(lexical.generic_string()));
    forms.resolved = withSeparator(file_system::normalizeCase(resolvedPath(lexical).generic_string()));
    return forms;
}

bool belongsToFolder(const ProcessFacts& facts, const FolderForms& folder)
{
    if (folder.namesNoFolder()) {
        return false;
    }
    if (facts.launchedForFolder) {
        return true;
    }
    if (facts.executable && fileIn(*facts.executable, folder)) {
        return true;
    }
    if (facts.workingFolder && folderIn(*facts.workingFolder, folder)) {
        return true;
    }
    return !facts.executable && facts.programName && fileIn(*facts.programName, folder);
}

ProcessFacts readProcessFacts(Pid pid, FolderClaim claim)
{
    ProcessFacts facts;
    std::string target;
    const int executableError = readProcessLink(pid, &proc::readExecutablePath, target);
    if (executableError == ESRCH) {
        return facts;
    }
    if (executableError == 0) {
        facts.executable = target;
        // The working folder is readable exactly when the executable is.
        if (claim == FolderClaim::Files && pid.value() != ::getpid() &&
            readProcessLink(pid, &proc::readWorkingFolder, target) == 0) {
            facts.workingFolder = target;
        }
        return facts;
    }
    // No executable at all: a kernel thread, or a process ending; nothing else tells more.
    if (claim == FolderClaim::Programs || executableError == ENOENT) {
        return facts;
    }
    try {
        const auto words = proc::readCommandLine(pid);
        if (!words.empty() && words.front().starts_with('/')) {
            facts.programName = resolvedPath(std::filesystem::path(words.front()).lexically_normal()).string();
        }
    } catch (const std::system_error&) {
        // ended meanwhile
    }
    return facts;
}

std::vector<Pid> launchedInto(const FolderForms& folder)
{
    auto& records = launchRecords();
    const std::lock_guard lock(records.mutex);
    std::erase_if(records.records, [](const LaunchRecord& record) {
        const auto startTime = liveStartTime(record.pid);
        return !startTime || *startTime != record.startTime;
    });
    std::vector<Pid> launched;
    if (folder.namesNoFolder()) {
        return launched;
    }
    for (const auto& record : records.records) {
        if (folderIn(record.folder.lexical, folder) || folderIn(record.folder.resolved, folder)) {
            launched.push_back(record.pid);
        }
    }
    return launched;
}

void recordLaunch(const std::string& directory, Pid pid)
{
    auto forms = folderForms(directory);
    const auto startTime = liveStartTime(pid);
    if (forms.namesNoFolder() || !startTime) {
        return;
    }
    auto& records = launchRecords();
    const std::lock_guard lock(records.mutex);
    std::erase_if(records.records, [pid](const LaunchRecord& record) { return record.pid == pid; });
    records.records.push_back(LaunchRecord{pid, *startTime, std::move(forms)});
}

}  // namespace tolvan::process_launching::internals
