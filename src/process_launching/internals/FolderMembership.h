#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundamentals/Optional.h"
#include "process_launching/Pid.h"

// Whether a process belongs to a folder: the one rule by which the listings of a game's processes
// and the checks before a game's files change decide. Only what the kernel says of a process counts
// (the program it runs and its working folder, as /proc names them with every link resolved) and
// the client's own record of the games it launched: never the command line, which the process's
// owner writes as they like ("exec -a <folder>/bin/game sleep"). The folder is compared as the
// kernel resolves it too. Free functions; callable from any thread.
namespace tolvan::process_launching::internals {

// A folder as the kernel reaches it, absolute, ending with exactly one separator so that only whole
// components match ("/games/Harbour" does not claim "/games/Harbour Lights"): the text as written,
// each existing step resolved in its order, links included, so that a ".." after a link leads to
// the link's target's parent as it does for the kernel; the steps that do not exist (a folder
// removed) appended as written with "." and ".." taken out. When even that fails (a step that
// cannot be read), the text made absolute with "." and ".." taken out. Empty for an empty text,
// which names no folder.
struct ResolvedFolder {
    std::string path;

    [[nodiscard]] bool namesNoFolder() const { return path.empty(); }
};

ResolvedFolder resolvedFolder(const std::string& directory);

// What the process table tells of one process, as far as it was read.
struct ProcessFacts {
    // The target of /proc/<pid>/exe (" (deleted)" dropped); none when it cannot be read: another
    // user's process, a kernel thread.
    fundamentals::Optional<std::string> executable;
    // The target of /proc/<pid>/cwd; none when unread or unreadable.
    fundamentals::Optional<std::string> workingFolder;
    // The system's reason why the links of a process of the client's own user could not be read
    // when it is none of the expected ones (the process ended, a kernel thread, no rights); 0
    // otherwise.
    int unreadableError = 0;
    // The client's own child (its parent is the client).
    bool childOfClient = false;
    // The client started this process (the same start of its id) for a game of the folder.
    bool launchedForFolder = false;
};

// Which facts count. Programs: the executable alone (a game's play session is its programs, not a
// terminal open in its folder). Files: everything that may have the folder's files open or run
// from them, for the checks that guard changing those files.
enum class FolderClaim { Programs, Files };

// Why a process holds a folder's files.
enum class FolderHold {
    None,
    // The client launched it for a game of the folder (its record, kept across the client's
    // restarts), whatever program it runs and wherever.
    Launched,
    // Its program lies in the folder.
    Program,
    // Its working folder is the folder or lies below it (a shell, an editor).
    WorkingFolder,
    // A process of the client's own user whose links cannot be read for an unexpected reason.
    Unreadable,
};

// The decision, row by row, first row that holds:
//   the client launched it for the folder (its record: pid and start)  -> Launched
//   its executable lies below the folder                               -> Program (a deleted one
//                                                                          too, by the path the
//                                                                          kernel still shows)
//   its working folder is the folder or below it, and it is not the
//   client's own child (installers and scripts the client runs there
//   for the change itself)                                             -> WorkingFolder
//   its own user's, links unreadable for an unexpected reason          -> Unreadable (the safe
//                                                                          side: the change waits
//                                                                          and names it)
//   another user's, whose links the client may not read               -> None: nothing the kernel
//                                                                          gives ties it to the
//                                                                          folder, and its command
//                                                                          line is its owner's text
//   its command line naming a program of the folder                    -> None (a program outside
//                                                                          runs, whatever it says)
//   a kernel thread, a process that has ended, a sibling folder
//   sharing a prefix, a recorded launch that ended or whose id now
//   names a later process                                              -> None
// Another user's process whose links can be read (the client runs as the superuser) is decided by
// them as any other.
FolderHold holdOf(const ProcessFacts& facts, const ResolvedFolder& folder);
bool belongsToFolder(const ProcessFacts& facts, const ResolvedFolder& folder);

// The facts of the claim's kind read from the process table; empty facts for a process that has
// ended or cannot be read at all. The client's own working folder is not read: wherever the client
// was started, it holds no game's files by that.
ProcessFacts readProcessFacts(Pid pid, FolderClaim claim);

// The processes the client launched for the folder or a folder below it that still run (the same
// start of each id): this run's launches and those its earlier runs recorded.
std::vector<Pid> launchedInto(const ResolvedFolder& folder);

// Records that the client launched the process for the folder; nothing for an empty folder or a
// process that has already ended.
void recordLaunch(const std::string& directory, Pid pid);

}  // namespace tolvan::process_launching::internals
