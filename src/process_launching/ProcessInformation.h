#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fundamentals/Optional.h"
#include "process_launching/Pid.h"
#include "process_launching/ProcessEnumerations.h"
#include "process_launching/ProcessInfo.h"

// Which processes run on the machine, what they run and with which rights, and facts about the
// client's own process. All functions may be called from any thread at once; the per-process
// facts are cached by process id and start time, so a reused id never inherits an old answer.
namespace tolvan::process_launching {

struct StartInfo;

// Every process of the machine (kernel threads aside).
std::vector<ProcessInfo> processListings();
// Those of the ids that name a running process, each once, in ascending order (as every process
// of the machine would list them); only these ids' entries of the process table are read. An id of
// a thread, of a kernel thread, of a process that has ended, or no id at all (0 or less) is left out.
std::vector<ProcessInfo> processesWithIds(const std::vector<Pid>& pids);
// The processes whose executable lies in one of the directories or below it (whole path
// components: "/games/Game" does not claim "/games/Game2/x"), each directory compared as written
// and as the kernel resolves it (internals::belongsToFolder, FolderClaim::Programs): a game's own
// programs, for its play sessions. Throws ProcessError.
std::vector<ProcessInfo> processListings(const std::vector<std::string>& directories);
std::vector<ProcessInfo> processListings(const std::string& directory);
// A process that holds the files of a directory, and why (internals::holdOf).
struct FolderHolder {
    enum class Reason {
        // The client launched it for the game of the directory (its record, kept on disk while the
        // process runs, across the client's restarts): whatever program it runs and wherever.
        Launched,
        // Its program lies in the directory.
        Program,
        // Its working folder is the directory or lies below it (a shell, an editor); never a child
        // of the client's own.
        WorkingFolder,
        // A process of this user whose program cannot be read for an unexpected reason: counted,
        // so that a change waits rather than replace files it may be using.
        Unreadable,
    };
    ProcessInfo process;
    Reason reason = Reason::Program;
};

// Every process that holds the files of the directory, for the checks before they change, by pid:
// by what the kernel says of it (its program, its working folder, by whole path components, the
// directory as the kernel resolves it: a folder reached through a link, written with "//", "/./"
// or "..", a ".." after a link leaving the link's target) or by the client's record of its
// launches; never by its command line, which its owner writes. Another user's process whose links
// the client may not read does not count. Only the links of the process table are read for the
// comparison, the rest only for the matches; no elevation is needed. One the client may not
// describe is listed by its id alone. An empty directory matches nothing.
std::vector<FolderHolder> folderHolders(const std::string& directory);
// The same processes alone.
std::vector<ProcessInfo> processesRunningFrom(const std::string& directory);
// What holds the directory, for the user: "a process has its working folder in <directory>: bash,
// pid 12", "a program of <directory> runs: game, pid 7", "the game the client started runs: …".
std::string describeFolderHolder(const FolderHolder& holder, const std::string& directory);
// What holds the directory now, as a note for a refusal that names it: " (" followed by
// describeFolderHolder of its first holder and ")"; empty when nothing does (or the directory is
// empty).
std::string currentFolderHolderNote(const std::string& directory);
// The client has launched the process for the game installed in the directory: until it ends,
// processesRunningFrom of the directory or a parent lists it, whatever program it runs and wherever
// (a system interpreter, a runner), in this run of the client and the next ones once the record's
// file is named. Nothing for an empty directory or an ended process.
void noteLaunchedFor(const std::string& directory, const Pid& pid);
// Names the file in which the launches are recorded (asked for at each use; empty: memory only).
void keepLaunchRecordsIn(std::function<std::string()> file);

// The executable path, the arguments without the program name, and whether the process runs as
// the superuser. Throw NonExistentProcessError for a process that has ended, ProcessError otherwise.
std::string processPath(const Pid& pid);
std::string processArguments(const Pid& pid);
bool determineElevation(const Pid& pid);

// Whether the process exists and has not ended.
bool isProcessRunning(const Pid& pid);
bool isProcessRunning(const ProcessInfo& info);

bool isCurrentlyElevated();
Pid currentProcessId();
// Throws ProcessError when the path cannot be read (a later call tries again).
const std::string& currentProcessPath();
const std::string& currentProcessDirectory();

// How a child that the client launched without waiting for it ended, once known within the
// time-out: "exit status 3", "crashed: signal 6" (a signal of a fault: abort, segmentation, bus,
// illegal instruction, arithmetic, trap), "ended by signal 15"; empty when it is not known.
std::string collectedChildEnd(const Pid& pid, std::chrono::milliseconds timeout);

// Waits for a child of the client to end: its exit status (0 to 255), 2 after logging when a signal
// ended it, -44 after a warning when it cannot be waited for (not a child); empty for a stopped one.
fundamentals::Optional<std::int32_t> waitForProcessExit(const Pid& pid);

// Shell for ".sh", Document for documents and images, Normal for everything else.
ProcessType resolveProcessType(const StartInfo& info);

// Not available on this platform: each throws std::logic_error.
bool isCurrentProcessRunAsLocalSystem();
ProcessInfo localConnectedTcpProcess(const std::string& host, std::uint16_t port);
Pid findProcessPid(const std::string& name);
void killProcess(Pid pid);

namespace internals {

// ProcessInfo entries for the given pids (ended processes left out).
std::vector<ProcessInfo> processInformation(const std::vector<Pid>& pids);

// The processes whose executable lies under one of the directories: only the pids whose
// executable path (one read of the process table each) lies there are handed to `describe`, which
// reads their arguments and elevation, and its answer is filtered by the same rule. Any failure
// becomes a ProcessError naming the directories.
std::vector<ProcessInfo>
listingsUnder(const std::vector<std::string>& directories,
              const std::function<std::vector<ProcessInfo>(const std::vector<Pid>&)>& describe);

// The pids of all processes of the machine.
std::vector<Pid> allProcessIds();

}  // namespace internals

}  // namespace tolvan::process_launching
