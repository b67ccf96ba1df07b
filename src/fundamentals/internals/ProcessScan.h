#pragma once

#include <string>
#include <sys/types.h>

namespace tolvan::fundamentals::internals {

// True when a process of the given user runs an executable with the given file name (the last
// component of /proc/<pid>/exe).
bool isExecutableRunning(const std::string& executableName, uid_t user);

}  // namespace tolvan::fundamentals::internals
