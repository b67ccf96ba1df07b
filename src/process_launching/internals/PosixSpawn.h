#pragma once

#include <string>
#include <vector>

#include "process_launching/Pid.h"

namespace tolvan::process_launching::internals {

// Starts `command` with the argument vector {command, arguments...} through posix_spawnp: no shell
// sees the texts, so quotes, "$(...)", back-ticks and ";" reach the program literally. The child
// starts in `initialDirectory` (the client's own when empty) with the client's environment,
// default signal dispositions, an empty signal mask and only standard input, output and error
// open. Throws std::system_error with the errno of the failure (also for an executable that is
// missing or cannot be run).
Pid spawnProcess(const std::string& command, const std::vector<std::string>& arguments,
                 const std::string& initialDirectory);

}  // namespace tolvan::process_launching::internals
