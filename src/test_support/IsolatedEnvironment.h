#pragma once

#include <functional>

namespace tolvan::test_support {

// The client computes its standard folders once per process, before main, from HOME and the XDG
// variables. A test main calls this: the first time it re-runs the test executable in a child
// process whose HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME,
// XDG_RUNTIME_DIR and XDG_DOCUMENTS_DIR point into a fresh temporary folder (named by the
// environment variable `marker`; HOME and the runtime folder exist, the others not yet) and whose
// other XDG user folders (XDG_DOWNLOAD_DIR, ...) are unset, so that they too default below that
// HOME; it removes the folder when the child ends and returns its exit code. In the child it runs
// `tests`. The child starts with SIGCHLD at its default, whatever the caller set. Before it makes
// its folder, it removes the folders that test executables killed before their end left behind
// (each folder is locked by its maker for as long as the maker lives).
int runWithIsolatedEnvironment(char** argv, const char* marker, const std::function<int()>& tests);

// The main of a test executable without one of its own: its tests in a root of their own
// (above), the root named by TOLVAN_TEST_ROOT.
int runIsolatedTests(int argc, char** argv);

}  // namespace tolvan::test_support
