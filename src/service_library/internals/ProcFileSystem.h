#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process_launching/Pid.h"

// Reading the facts of processes from /proc. Every function throws std::system_error with the
// errno of the failing call; ESRCH means that the process does not exist (any more).
namespace tolvan::service_library::internals::proc_file_system {

using process_launching::Pid;

// The fields of /proc/<pid>/stat that the client uses.
struct ProcessStatus {
    char state = '?';
    Pid parent;
    std::uint32_t flags = 0;
    // Clock ticks since boot at which the process started; with the pid it names one process.
    std::uint64_t startTime = 0;

    [[nodiscard]] bool isKernelThread() const;
    [[nodiscard]] bool isZombie() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// Every numeric entry of /proc, kernel threads among them (whose executable cannot be read), in
// ascending order; one directory read and no file opened.
std::vector<Pid> listProcessEntries();

// The ids of all processes of the machine except kernel threads, in ascending order. An unreadable
// /proc gives an empty list.
std::vector<Pid> listProcessIds();

ProcessStatus readStatus(Pid pid);

// Parses the text of /proc/<pid>/stat; throws std::system_error(EINVAL) when it has no such shape.
ProcessStatus parseStatusText(const std::string& text);

// The target of /proc/<pid>/exe, without the " (deleted)" that the kernel adds once the file was
// removed or replaced.
std::string readExecutablePath(Pid pid);
// The target of /proc/<pid>/cwd, without the " (deleted)" of a folder removed meanwhile.
std::string readWorkingFolder(Pid pid);

// The NUL-separated words of /proc/<pid>/cmdline: the program name, then the arguments.
std::vector<std::string> readCommandLine(Pid pid);

// The NAME=value words of /proc/<pid>/environ: the environment the process was started with.
std::vector<std::string> readEnvironment(Pid pid);

// The effective user id of the process.
std::uint32_t readEffectiveUserId(Pid pid);

// The id of the process that the id's entry belongs to ("Tgid" of /proc/<id>/status): the id itself
// for a process, its process's for a thread (whose entry /proc holds, though it does not list it).
Pid readThreadGroupId(Pid pid);

}  // namespace tolvan::service_library::internals::proc_file_system
