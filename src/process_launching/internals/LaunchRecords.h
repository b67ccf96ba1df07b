#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "process_launching/Pid.h"

// The processes the client launched for games' folders, for as long as each runs: a game started
// through a runner or an interpreter outside its folder still holds the folder's files, and a
// client started again after a stop or a crash still knows the games its earlier run launched. A
// process is named by its id and its start (clock ticks since boot, as the process table has it),
// so that an id the system hands to another process later never inherits the record.
//
// Kept in memory and, once the file is named (keepLaunchRecordsIn), in that file too: one line per
// launch, "<pid>\t<start>\t<folder>\n", the folder as the kernel resolves it. The file is replaced
// whole (ReplacementFile, mode 0600) at each launch with the records of the processes that still
// run, so a stop half way leaves the old or the new list; reading it never writes. A line that
// does not read whole (no line end, a control byte, a field missing or more, a number out of range,
// a folder that is not absolute) is never guessed at: it is left out, as a record of a process
// that has ended is. Free functions under one process-wide lock; callable from any thread.
namespace tolvan::process_launching::internals {

struct LaunchRecord {
    Pid pid;
    std::uint64_t startTime = 0;
    // Absolute, as the kernel resolves it, ending with one separator.
    std::string folder;

    bool operator==(const LaunchRecord& other) const
    {
        return pid == other.pid && startTime == other.startTime && folder == other.folder;
    }
};

// The records of the text, in its order; lines that do not read whole are left out.
std::vector<LaunchRecord> parseLaunchRecords(std::string_view text);
// The lines of the records; a record that would not read back whole (a control byte in its
// folder, a folder that is not absolute, no process id) is left out.
std::string formatLaunchRecords(const std::vector<LaunchRecord>& records);

// Names the file the records are kept in, asked for at each use (so that a storage folder chosen
// later is followed); an empty answer keeps them in memory only. Until called: memory only.
void keepLaunchRecordsIn(std::function<std::string()> file);

// The records of the processes that still run with the same start: this process's and the file's.
std::vector<LaunchRecord> liveLaunchRecords();

// Records the launch (the folder already resolved) and writes the file; false when the file could
// not be written (logged; the record is kept in memory all the same).
bool addLaunchRecord(const LaunchRecord& record);

// The start of the process (clock ticks since boot) when it runs and has not ended; 0 otherwise.
std::uint64_t liveStartTime(Pid pid);

}  // namespace tolvan::process_launching::internals
