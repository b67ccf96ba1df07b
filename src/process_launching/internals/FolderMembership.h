#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundamentals/Optional.h"
#include "process_launching/Pid.h"

// Whether a process belongs to a folder: the one rule by which the listings of a game's processes
// and the checks before a game's files change decide. The kernel names a process's files with
// every link resolved, so a folder is compared in the form the kernel gives it as well as in the
// form it was written in. Free functions and a process-wide record under its own lock; callable
// from any thread.
namespace tolvan::process_launching::internals {

// A folder in the two forms that a process's paths are compared with, each ending with exactly one
// separator so that only whole components match ("/games/Harbour" does not claim
// "/games/Harbour Lights"): `lexical` as written, made absolute, separators normalised, "." and
// ".." and repeated separators gone; `resolved` as the kernel reaches it, every link followed (for a
// folder that no longer exists, its deepest existing parent resolved and the rest as written; the
// lexical form when nothing resolves). Both empty for an empty text, which names no folder.
struct FolderForms {
    std::string lexical;
    std::string resolved;

    [[nodiscard]] bool namesNoFolder() const { return lexical.empty(); }
};

FolderForms folderForms(const std::string& directory);

// What the process table tells of one process, as far as it was read.
struct ProcessFacts {
    // The target of /proc/<pid>/exe (" (deleted)" dropped); none when it cannot be read: another
    // user's process, a kernel thread.
    fundamentals::Optional<std::string> executable;
    // The target of /proc/<pid>/cwd; none when unread or unreadable.
    fundamentals::Optional<std::string> workingFolder;
    // The first word of the command line (which every user may read), when absolute, with its
    // links resolved, of a process whose executable cannot be read for want of rights; none otherwise.
    fundamentals::Optional<std::string> programName;
    // The client started this process (the same start of its id) for a game of the folder.
    bool launchedForFolder = false;
};

// Which facts count. Programs: the executable alone (a game's play session is its programs, not a
// terminal open in its folder). Files: everything that may have the folder's files open or run
// from them, for the checks that guard changing those files.
enum class FolderClaim { Programs, Files };

// The decision, row by row (any row that holds makes the process belong):
//   the client launched it for the folder                        -> belongs
//   its executable lies below either form of the folder          -> belongs (a deleted one too, by
//                                                                   the path the kernel still shows)
//   its working folder is either form of the folder or below it  -> belongs
//   its executable unreadable (another user's) and the absolute
//   first word of its command line lies below the folder          -> belongs
//   anything else (nothing readable, a kernel thread, a process
//   that has ended, a sibling folder sharing a prefix)           -> does not belong
// An unreadable process is not taken as busy wholesale: every folder would then look busy, as the
// system's own processes are unreadable to the user.
bool belongsToFolder(const ProcessFacts& facts, const FolderForms& folder);

// The facts of the claim's kind read from the process table; empty facts for a process that has
// ended or cannot be read at all. The client's own working folder is not read: wherever the client
// was started, it holds no game's files by that.
ProcessFacts readProcessFacts(Pid pid, FolderClaim claim);

// The processes the client launched for the folder or a folder below it that still run (the same
// start of each id); entries of ended processes are dropped on the way.
std::vector<Pid> launchedInto(const FolderForms& folder);

// Records that the client launched the process for the folder; nothing for an empty folder or a
// process that has already ended.
void recordLaunch(const std::string& directory, Pid pid);

}  // namespace tolvan::process_launching::internals
