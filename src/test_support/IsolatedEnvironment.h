#pragma once

#include <functional>

namespace tolvan::test_support {

// The client computes its standard folders once per process, before main, from HOME and the XDG
// variables. A test main calls this: the first time it re-runs the test executable in a child
// process whose HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DOCUMENTS_DIR point
// into a fresh temporary folder (named by the environment variable `marker`), removes the folder
// when the child ends and returns its exit code; in the child it runs `tests`.
int runWithIsolatedEnvironment(char** argv, const char* marker, const std::function<int()>& tests);

}  // namespace tolvan::test_support
