#pragma once

#include <string>

namespace tolvan::fuzzing {

// The client computes its standard folders once per process, before main, from HOME and the XDG
// variables. Called first by every target's initialisation: the first time it runs the target
// again in a child process whose folders point into a fresh temporary folder, and ends this
// process with the child's exit status once the child ended; in the child it returns. So the
// readers of settings, logs and state files never touch the user's own files.
void enterIsolatedEnvironment(char** argv);

// The temporary folder of the isolated process (its HOME lies below it).
std::string isolatedRoot();

}  // namespace tolvan::fuzzing
