/*
 * Answers questions about processes from the process table and waits for children of the client.
 * Path, arguments and elevation each go through cachedFact, which reads the live status first and
 * accepts a cached answer only for the same start time. processInformation combines the three into
 * entries; the listings differ in how they choose the pids they hand to it: the whole table, the
 * ids asked for, or the entries matched against a folder by their links. The caches and the
 * blacklists are shared by all callers in the process.
 */
#include "process_launching/ProcessInformation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "file_system/Path.h"
#include "file_system/PathFunctions.h"
#include "fundamentals/Join.h"
#include "fundamentals/StringAlgorithms.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/StartInfo.h"
#include "process_launching/internals/ArgumentMasking.h"
#include "process_launching/internals/ChildExitCollector.h"
#include "process_launching/internals/FolderMembership.h"
#include "process_launching/internals/LaunchRecords.h"
#include "process_launching/internals/ProcessFactCache.h"
#include "service_library/Logger.h"
#include "service_library/internals/ProcFileSystem.h"

namespace tolvan::process_launching {
namespace {

namespace proc = service_library::internals::proc_file_system;
namespace strings = fundamentals::string_algorithms;
using fundamentals::Optional;
using internals::FolderClaim;
using internals::ProcessFacts;
using internals::ResolvedFolder;
using service_library::Logger;

// Lies outside 0 to 255, so a caller can tell a failed wait from a real exit status.
constexpr std::int32_t failedWaitExitCode = -44;
// A child that exits by itself with status 2 gives the same number; the log line in
// waitForProcessExit tells the two cases apart.
constexpr std::int32_t signalledExitCode = 2;

internals::ProcessFactCache<std::string>& paths()
{
    static internals::ProcessFactCache<std::string> cache;
    return cache;
}

// Kept apart from the paths, so each fact is read and dropped on its own: when the arguments turn
// out to belong to an ended process, only this cache loses its entry.
internals::ProcessFactCache<std::string>& procArgs()
{
    static internals::ProcessFactCache<std::string> cache;
    return cache;
}

internals::ProcessFactCache<bool>& elevations()
{
    static internals::ProcessFactCache<bool> cache;
    return cache;
}

// Processes whose facts cannot be read, shared by every listing.
struct Blacklists {
    // Guards both vectors. isPathBlacklisted takes it itself and std::mutex is not recursive, so
    // that function must not be called with the lock held.
    std::mutex mutex;
    // Path prefixes whose processes are not asked for arguments and elevation; only grows. The
    // first entries are program folders of another platform and never match here.
    std::vector<std::string> paths{
        "c:\\program files (x86)\\amd",
        "c:\\program files (x86)\\avast software",
        "c:\\program files (x86)\\common files",
        "c:\\program files (x86)\\eset",
        "c:\\program files (x86)\\intel\\",
        "c:\\program files (x86)\\microsoft",
        "c:\\program files (x86)\\nvidia",
        "c:\\program files (x86)\\synaptics",
        "c:\\program files\\amd",
        "c:\\program files\\avast software",
        "c:\\program files\\common files",
        "c:\\program files\\eset",
        "c:\\program files\\intel",
        "c:\\program files\\microsoft",
        "c:\\program files\\nvidia",
        "c:\\program files\\synaptics",
        "c:\\program files\\windowsapps",
        "c:\\windows",
    };
    // Processes whose query failed.
    std::vector<Pid> processes;
};

Blacklists& blacklists()
{
    static Blacklists lists;
    return lists;
}

// The status of a process that has not ended, or the errors of `what` ("path", "elevation", ...).
proc::ProcessStatus liveStatus(Pid pid, const char* what, const char* failureFormat)
{
    try {
        auto status = proc::readStatus(pid);
        // A zombie still has its entry in the process table although it has ended. It falls
        // through to the same exception as an id that no longer exists.
        if (!status.isZombie()) {
            return status;
        }
    } catch (const std::system_error& error) {
        if (error.code().value() != ESRCH) {
            // The format arrives as a parameter, so it is checked only at run time: it may use the
            // pid and the error text, in that order, and a third placeholder would throw here
            // instead of failing the build.
            throw ProcessError(fmt::format(fmt::runtime(failureFormat), pid, std::strerror(error.code().value())));
        }
    }
    throw NonExistentProcessError(pid, fmt::format("Will not proceed with process {} determination.", what));
}

// Gives the cached answer for a live process or runs the query for a new one. The status is read
// even when an answer is cached, because its start time is half of the key: an answer kept for pid
// 500 started at 1000 does not serve a pid 500 started at 2000. The query stores its own result,
// which lets processArguments decline to keep one.
template <typename T, typename Query>
T cachedFact(Pid pid, internals::ProcessFactCache<T>& cache, const char* what, const char* failureFormat,
             const Query& query)
{
    const auto status = liveStatus(pid, what, failureFormat);
    if (auto known = cache.find(pid, status.startTime); known.hasValue()) {
        return known.value();
    }
    try {
        return query(status.startTime);
    } catch (const std::system_error& error) {
        // The process can end between the status read and the query. Its entry is dropped and the
        // caller gets the same exception as if it had ended before the call.
        if (error.code().value() == ESRCH) {
            cache.remove(pid);
            throw NonExistentProcessError(pid, fmt::format("Will not proceed with process {} determination.", what));
        }
        throw ProcessError(fmt::format(fmt::runtime(failureFormat), pid, std::strerror(error.code().value())));
    }
}

// Compares text prefixes, not whole path components: an entry /opt/tool also covers
// /opt/toolbox/x.
bool isPathBlacklisted(const std::string& path)
{
    const std::string lowerCased = strings::toLower(path);
    auto& lists = blacklists();
    const std::lock_guard lock(lists.mutex);
    for (const auto& prefix : lists.paths) {
        if (strings::startsWith(lowerCased, prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace internals {

std::vector<Pid> allProcessIds()
{
    return proc::listProcessIds();
}

// Works pid by pid and keeps the order given. A process whose path cannot be read gets no entry.
// When only elevation or arguments are missing, the entry holds false or an empty text for them,
// so these values can also mean "not known".
std::vector<ProcessInfo> processInformation(const std::vector<Pid>& pids)
{
    std::vector<ProcessInfo> result;
    result.reserve(pids.size());
    for (const auto pid : pids) {
        std::string path;
        // Set only after processPath has returned, so the code below can tell a failed path read
        // from a later failure.
        bool pathKnown = false;
        Optional<std::string> arguments;
        Optional<bool> elevated;
        bool skipped = false;
        bool failed = false;
        try {
            path = processPath(pid);
            pathKnown = true;
            if (isPathBlacklisted(path)) {
                skipped = true;
            } else {
                // Read before the arguments, so a failure here leaves the arguments unread too,
                // while a failure of the arguments keeps the elevation.
                elevated = determineElevation(pid);
                arguments = processArguments(pid);
            }
        } catch (const NonExistentProcessError&) {
            // An ended process is not a failed one: it gets no warning, no blacklist entry and no
            // listing.
            continue;
        } catch (const std::exception& error) {
            failed = true;
            auto& lists = blacklists();
            const std::lock_guard lock(lists.mutex);
            // The list of pids only limits the warning: a pid already in it can fail again without
            // a second one. It does not keep the process from being queried.
            if (std::find(lists.processes.begin(), lists.processes.end(), pid) == lists.processes.end()) {
                Logger::Warning("Temporarily blacklisting process {}. {}", pid,
                                error_handling::shortErrorMessage(error));
                lists.processes.push_back(pid);
            }
            // An empty path must stay out: as a prefix of every text it would make
            // isPathBlacklisted true for all processes.
            if (pathKnown && !path.empty()) {
                Logger::Debug("Permanently blacklisting the path '{}' for process {}.", path, pid);
                lists.paths.push_back(path);
            }
        }
        // Says why a fact is absent: skipped when the path is blacklisted, unknown after a
        // failure.
        const auto unknownText = [&] { return std::string(skipped ? "<SKIPPED>" : "<UNKNOWN>"); };
        // The arguments are masked for the log alone; the entry added below carries them in full.
        Logger::Debug("{} Storing known information for process id {} which is under '{}' with arguments ({}) and the "
                      "elevation status is {}.",
                      failed ? "Some process information failed to be retrieved."
                             : "All knowable process information retrieved successfully.",
                      pid, pathKnown ? path : std::string("<UNKNOWN>"),
                      arguments.hasValue() ? maskSensitiveOptions(arguments.value()) : unknownText(),
                      elevated.hasValue() ? std::string(elevated.value() ? "elevated" : "not elevated")
                                          : unknownText());
        // A process whose arguments or elevation could not be read is still listed, by its path.
        if (pathKnown) {
            result.emplace_back(pid, path, arguments.hasValue() ? arguments.value() : std::string(),
                                elevated.hasValue() && elevated.value());
        }
    }
    // A pid that got an entry leaves the list, so its next failure is warned about again. The lock
    // is taken anew because the loop holds it only while handling a failure.
    auto& lists = blacklists();
    const std::lock_guard lock(lists.mutex);
    std::erase_if(lists.processes, [&](Pid pid) {
        return std::any_of(result.begin(), result.end(), [&](const ProcessInfo& info) { return info.pid() == pid; });
    });
    return result;
}

// Selects with one predicate twice: first over the whole process table, then over the answer of
// `describe`. The second pass is needed because time passes between the two reads.
std::vector<ProcessInfo> listingsUnder(const std::vector<std::string>& directories,
                                       const std::function<std::vector<ProcessInfo>(const std::vector<Pid>&)>& describe)
{
    if (directories.empty()) {
        return {};
    }
    try {
        std::vector<ResolvedFolder> folders;
        folders.reserve(directories.size());
        for (const auto& directory : directories) {
            // An empty text names no folder; as "/" it would claim every process.
            if (auto folder = resolvedFolder(directory); !folder.namesNoFolder()) {
                folders.push_back(std::move(folder));
            }
        }
        // Directories were given but all of them were empty texts: nothing is claimed, and the
        // process table is not read.
        if (folders.empty()) {
            return {};
        }
        // One matching folder is enough, so a process that lies under two of the directories
        // becomes a candidate once.
        const auto inside = [&](const ProcessFacts& facts) {
            return std::any_of(folders.begin(), folders.end(),
                               [&](const ResolvedFolder& folder) { return belongsToFolder(facts, folder); });
        };
        // A game check runs every few seconds on a machine of hundreds of processes: arguments and
        // elevation are read only for the few whose executable lies in a watched folder. A process
        // whose executable cannot be read is left out, as its full description would leave it.
        // Kernel threads are among the entries; their executable cannot be read, which leaves them out.
        std::vector<Pid> candidates;
        for (const auto pid : proc::listProcessEntries()) {
            if (inside(readProcessFacts(pid, FolderClaim::Programs))) {
                candidates.push_back(pid);
            }
        }
        // With no candidate, `describe` is not called at all.
        auto infos = candidates.empty() ? std::vector<ProcessInfo>() : describe(candidates);
        // By the same rule: the description may have found another program under the id by then.
        std::erase_if(infos, [&](const ProcessInfo& info) {
            // Only the executable is filled in; the other facts keep their defaults, so the
            // described path alone decides.
            ProcessFacts described;
            described.executable = info.command();
            return !inside(described);
        });
        return infos;
    } catch (const std::exception& error) {
        // The separator carries the inner quotes: the directories /a and /b read '/a', '/b' in the
        // message. Failures inside `describe` end up here as well.
        throw ProcessError(fmt::format("Failed to get process listing under following directories: '{}'.",
                                       fundamentals::string_algorithms::join(directories, "', '")),
                           error);
    }
}

}  // namespace internals

std::vector<ProcessInfo> processListings()
{
    return internals::processInformation(internals::allProcessIds());
}

std::vector<ProcessInfo> processesWithIds(const std::vector<Pid>& pids)
{
    std::vector<Pid> asked(pids);
    // std::unique removes adjacent duplicates only, so the sort has to come first: 7, 3, 7 becomes
    // 3, 7, 7 and then 3, 7.
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    std::erase_if(asked, [](Pid pid) {
        try {
            // /proc answers for a thread's id too, which no listing of the processes holds.
            const auto status = proc::readStatus(pid);
            // A thread's id reports the id of its process as thread group: thread 105 of process
            // 100 gives 100 and is left out.
            return status.isKernelThread() || status.isZombie() || proc::readThreadGroupId(pid) != pid;
        } catch (const std::system_error&) {
            return true;  // no such process, or one that ended meanwhile
        }
    });
    // A process may still end after the check above; processInformation then leaves it out.
    return internals::processInformation(asked);
}

std::vector<ProcessInfo> processListings(const std::vector<std::string>& directories)
{
    return internals::listingsUnder(directories,
                                    [](const std::vector<Pid>& pids) { return internals::processInformation(pids); });
}

std::vector<ProcessInfo> processListings(const std::string& directory)
{
    // The vector selects the overload above; passing the text itself would call this function
    // again without end.
    return processListings(std::vector<std::string>{directory});
}

// Works in three passes: it matches every table entry by its links, describes the matches in one
// batch, and joins the descriptions back to the reasons by pid. Describing comes last because it
// reads more for each process than the comparison needs.
std::vector<FolderHolder> folderHolders(const std::string& directory)
{
    // Resolved once per check: every process is compared with the same folder.
    const auto folder = internals::resolvedFolder(directory);
    if (folder.namesNoFolder()) {
        return {};
    }
    const auto launched = internals::launchedInto(folder);
    // Every entry of the process table once, by its links alone: a kernel thread has none and
    // another user's process hides them, so both drop out without an error to unwind.
    std::vector<std::pair<Pid, FolderHolder::Reason>> matches;
    for (const auto pid : proc::listProcessEntries()) {
        auto facts = internals::readProcessFacts(pid, internals::FolderClaim::Files);
        // The launch record only sets a flag here; holdOf weighs it against the links and settles
        // on a single reason.
        facts.launchedForFolder = std::find(launched.begin(), launched.end(), pid) != launched.end();
        // None keeps a process out of the result, and the other cases carry over to the Reason of
        // the same name. There is no default, so a value added to FolderHold would be passed over
        // until it gets a case here.
        switch (internals::holdOf(facts, folder)) {
        case internals::FolderHold::None:
            break;
        case internals::FolderHold::Launched:
            matches.emplace_back(pid, FolderHolder::Reason::Launched);
            break;
        case internals::FolderHold::Program:
            matches.emplace_back(pid, FolderHolder::Reason::Program);
            break;
        case internals::FolderHold::WorkingFolder:
            matches.emplace_back(pid, FolderHolder::Reason::WorkingFolder);
            break;
        case internals::FolderHold::Unreadable:
            matches.emplace_back(pid, FolderHolder::Reason::Unreadable);
            break;
        }
    }
    std::vector<Pid> pids;
    pids.reserve(matches.size());
    for (const auto& match : matches) {
        pids.push_back(match.first);
    }
    const auto infos = internals::processInformation(pids);
    std::vector<FolderHolder> holders;
    for (const auto& [pid, reason] : matches) {
        // The descriptions can be fewer than the matches, so they are found by pid and not by
        // position. A match without one has either ended, and is dropped, or could not be
        // described, and stays.
        const auto described = std::find_if(infos.begin(), infos.end(),
                                            [pid = pid](const ProcessInfo& info) { return info.pid() == pid; });
        if (described != infos.end()) {
            holders.push_back({*described, reason});
        } else if (isProcessRunning(pid)) {
            // One the client may not describe still holds the files: listed by its id.
            holders.push_back({ProcessInfo(pid, "", "", false), reason});
        }
    }
    // ProcessInfo compares by pid alone. currentFolderHolderNote relies on this order: the holder
    // it names is the one with the lowest pid.
    std::sort(holders.begin(), holders.end(),
              [](const FolderHolder& left, const FolderHolder& right) { return left.process < right.process; });
    return holders;
}

std::vector<ProcessInfo> processesRunningFrom(const std::string& directory)
{
    std::vector<ProcessInfo> infos;
    // The loop keeps the returned vector alive until it ends, so the entries can be moved out of
    // it.
    for (auto& holder : folderHolders(directory)) {
        infos.push_back(std::move(holder.process));
    }
    return infos;
}

std::string describeFolderHolder(const FolderHolder& holder, const std::string& directory)
{
    const std::string& command = holder.process.command();
    // An entry listed by its id alone has an empty command, so there is no path to take a filename
    // from. The text then says "pid 12" instead of "bash, pid 12".
    const std::string program = command.empty() ? std::string() : file_system::filenameFromPath(command);
    const std::string named = program.empty() ? fmt::format("pid {}", holder.process.pid())
                                              : fmt::format("{}, pid {}", program, holder.process.pid());
    switch (holder.reason) {
    case FolderHolder::Reason::Launched:
        return fmt::format("the game the client started runs: {}", named);
    case FolderHolder::Reason::Program:
        return fmt::format("a program of {} runs: {}", directory, named);
    case FolderHolder::Reason::WorkingFolder:
        return fmt::format("a process has its working folder in {}: {}", directory, named);
    // Leaves the switch for the return below, which also gives the function a result should no
    // case match.
    case FolderHolder::Reason::Unreadable:
        break;
    }
    return fmt::format("a process of this user whose program cannot be read may use {}: {}", directory, named);
}

std::string currentFolderHolderNote(const std::string& directory)
{
    if (directory.empty()) {
        return {};
    }
    const auto holders = folderHolders(directory);
    // The leading space lets a caller append the note to its message without checking whether
    // there is one.
    return holders.empty() ? std::string() : " (" + describeFolderHolder(holders.front(), directory) + ")";
}

void noteLaunchedFor(const std::string& directory, const Pid& pid)
{
    internals::recordLaunch(directory, pid);
}

void keepLaunchRecordsIn(std::function<std::string()> file)
{
    // The qualifier matters: without it the name would mean this function, which would then call
    // itself.
    internals::keepLaunchRecordsIn(std::move(file));
}

std::string processPath(const Pid& pid)
{
    return cachedFact(pid, paths(), "path", "Failed to get process path on {}, error: {}.",
                      [&](std::uint64_t startTime) {
                          // The start time was read before this link. Should the id pass to
                          // another process in between, the answer is filed under the old start
                          // time and does not serve the new process.
                          std::string path = proc::readExecutablePath(pid);
                          paths().store(pid, startTime, path);
                          return path;
                      });
}

bool determineElevation(const Pid& pid)
{
    return cachedFact(pid, elevations(), "elevation", "Failed to get process elevation on {}, error: {}.",
                      [&](std::uint64_t startTime) {
                          // The effective user id decides, not the real one: a set-user-id root
                          // program started by user 1000 has the effective id 0 and counts as
                          // elevated.
                          const bool elevated = proc::readEffectiveUserId(pid) == 0;
                          elevations().store(pid, startTime, elevated);
                          return elevated;
                      });
}

std::string processArguments(const Pid& pid)
{
    return cachedFact(pid, procArgs(), "arguments", "Failed to get arguments for process {}, error {}.",
                      [&](std::uint64_t startTime) {
                          const auto words = proc::readCommandLine(pid);
                          std::vector<std::string> arguments;
                          // Starts at 1 to leave out the program name, and empty words are
                          // dropped: game, an empty word and -x give "-x".
                          for (std::size_t index = 1; index < words.size(); ++index) {
                              if (!words[index].empty()) {
                                  arguments.push_back(words[index]);
                              }
                          }
                          // Words are joined by single spaces, so an argument that contains a
                          // space can no longer be told from two. A program without arguments
                          // gives an empty text, which is stored, since its own name makes `words`
                          // non-empty.
                          std::string text = fundamentals::string_algorithms::join(arguments, " ");
                          // An empty area belongs to a program still being set up: not an answer to keep.
                          if (!words.empty()) {
                              procArgs().store(pid, startTime, text);
                          }
                          return text;
                      });
}

bool isProcessRunning(const Pid& pid)
{
    // Every failure to read the status answers false, not only that of a missing process.
    try {
        return !proc::readStatus(pid).isZombie();
    } catch (const std::system_error&) {
        return false;
    }
}

bool isProcessRunning(const ProcessInfo& info)
{
    // Only the id is used, so an entry kept after its process ended answers for whatever process
    // holds the id now.
    return isProcessRunning(info.pid());
}

bool isCurrentlyElevated()
{
    // Determined once for the life of the client. If the first attempt throws, the static stays
    // uninitialised and the next call tries again.
    static const bool elevated = determineElevation(currentProcessId());
    return elevated;
}

Pid currentProcessId()
{
    return Pid(static_cast<Pid::ValueType>(::getpid()));
}

const std::string& currentProcessPath()
{
    // Guards the first read only. Once set, the path is not assigned again, so the returned
    // reference stays valid and unchanged after the lock is released.
    static std::mutex mutex;
    static Optional<std::string> path;
    const std::lock_guard lock(mutex);
    if (!path.hasValue()) {
        try {
            path = proc::readExecutablePath(currentProcessId());
        } catch (const std::system_error& error) {
            throw ProcessError(fmt::format("Could not get current process path, error: {}.", error.code().value()));
        }
    }
    return path.value();
}

const std::string& currentProcessDirectory()
{
    // Initialised once. When currentProcessPath throws, nothing is kept and a later call repeats
    // the attempt.
    static const std::string directory = file_system::parentDirectoryFromPath(currentProcessPath());
    return directory;
}

std::string collectedChildEnd(const Pid& pid, std::chrono::milliseconds timeout)
{
    // The collector hands back a raw wait status, so it has to be decoded with the same macros as
    // the result of waitpid. No status within the time-out gives an empty text.
    const auto status = internals::ChildExitCollector::awaitWaitStatus(pid, timeout);
    if (!status) {
        return {};
    }
    if (WIFEXITED(*status)) {
        return "exit status " + std::to_string(WEXITSTATUS(*status));
    }
    // WTERMSIG has a meaning only when WIFSIGNALED holds, so any other state leaves here.
    if (!WIFSIGNALED(*status)) {
        return {};
    }
    const int signal = WTERMSIG(*status);
    // These signals normally come from a fault of the program itself. On Linux a segmentation
    // fault reads "crashed: signal 11", while a kill reads "ended by signal 9".
    const bool fault = signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
                       signal == SIGFPE || signal == SIGTRAP || signal == SIGSYS;
    return (fault ? "crashed: signal " : "ended by signal ") + std::to_string(signal);
}

// The wait reaps the child, so its status can be had once: a second call for the same id finds no
// such child and returns -44.
Optional<std::int32_t> waitForProcessExit(const Pid& pid)
{
    int status = 0;
    pid_t result = -1;
    // Together with result = -1 this makes an id of 0 or less, for which the wait is skipped, end
    // like an id that is not a child.
    int error = ECHILD;
    // 0 and negative ids would wait for any child of a process group: never one that is not asked for.
    if (pid.value() > 0) {
        // A signal handled by this thread can interrupt the wait while the child still runs; EINTR
        // therefore means waiting again, not failure.
        do {
            result = ::waitpid(pid.value(), &status, 0);
        } while (result < 0 && errno == EINTR);
        // Copied at once, because the logging below may overwrite errno. It is read only when the
        // wait failed.
        error = errno;
    }
    if (result < 0) {
        Logger::Warning("Waiting for process {} exited with errno: {}. Returning exit code {}.", pid, error,
                        failedWaitExitCode);
        return failedWaitExitCode;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // The text may lie in a buffer that a later strsignal call reuses, so it is logged right
        // away and not kept.
        const char* description = ::strsignal(signal);
        Logger::Info("Process PID {} terminated due to signal: {} ({}). Returning exit code {}.", pid, signal,
                     description ? description : "unknown", signalledExitCode);
        return signalledExitCode;
    }
    if (WIFEXITED(status)) {
        return static_cast<std::int32_t>(WEXITSTATUS(status));
    }
    // Reached by a status that is neither an exit nor a death by signal. Without WUNTRACED,
    // waitpid reports a stop only for a traced child.
    return fundamentals::nullOpt;
}

ProcessType resolveProcessType(const StartInfo& info)
{
    if (info.command.empty()) {
        return ProcessType::Normal;
    }
    // The type is judged by the name alone; the file is not opened. Letter case does not matter:
    // run.SH is a Shell and notes.Txt a Document.
    const std::string extension = file_system::fileExtension(file_system::Path(info.command));
    if (strings::matchCaseInsensitive(extension, "sh")) {
        return ProcessType::Shell;
    }
    for (const char* document : {"pdf", "html", "htm", "png", "jpeg", "jpg", "rtf", "txt"}) {
        if (strings::matchCaseInsensitive(extension, document)) {
            return ProcessType::Document;
        }
    }
    return ProcessType::Normal;
}

bool isCurrentProcessRunAsLocalSystem()
{
    throw std::logic_error("isCurrentProcessRunAsLocalSystem is not implemented on this platform.");
}

ProcessInfo localConnectedTcpProcess(const std::string&, std::uint16_t)
{
    throw std::logic_error("localConnectedTcpProcess is not implemented on this platform.");
}

Pid findProcessPid(const std::string&)
{
    throw std::logic_error("findProcessPid is not implemented on this platform.");
}

// Throws before any work, so no signal is sent and the process runs on.
void killProcess(Pid)
{
    throw std::logic_error("killProcess is not implemented on this platform.");
}

}  // namespace tolvan::process_launching
