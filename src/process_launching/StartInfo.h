#pragma once

#include <string>
#include <vector>

#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessEnumerations.h"

namespace tolvan::process_launching {

// The description of one start of a program: what to run, with which arguments and where, and how
// the launcher judges the run.
struct StartInfo {
    // The executable, script or application bundle to start (a path).
    std::string command;
    std::vector<ProcessArgument> arguments;
    // The working directory of the new process; empty means the client's own.
    std::string initialDirectory;
    ElevationMode elevationMode = ElevationMode::DontChange;
    // Activate the launched application once it runs.
    bool bringToFront = true;
    // Wait for the process to end and judge its exit code.
    bool waitForTermination = true;
    SuccessRanges successRanges = SuccessRanges::Zero;

    // "Command: {}, Initial Directory: {}, Elevation Mode: {}, Arguments: { {} }, Success Range: {}."
    // with the arguments in their masked log form.
    [[nodiscard]] std::string toString() const;
};

}  // namespace tolvan::process_launching
