#include "test_support/IsolatedEnvironment.h"

#include <gmock/gmock.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;  // NOLINT

namespace tolvan::test_support {

namespace {

// The XDG user folders other than the ones set below (XDG_DOWNLOAD_DIR, XDG_DESKTOP_DIR, ...):
// unset, each defaults below the fresh HOME. XDG_DATA_DIRS and XDG_CONFIG_DIRS are the machine's
// read-only search lists and stay.
std::vector<std::string> otherUserFolderVariables()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name.starts_with("XDG_") && name.ends_with("_DIR") && name != "XDG_RUNTIME_DIR" &&
            name != "XDG_DOCUMENTS_DIR") {
            names.emplace_back(name);
        }
    }
    return names;
}

}  // namespace

int runWithIsolatedEnvironment(char** argv, const char* marker, const std::function<int()>& tests)
{
    if (std::getenv(marker) != nullptr) {
        return tests();
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-tests-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 2;
    }
    const std::filesystem::path root(pattern);
    // The home folder exists, as a user's does; the runtime folder must be the user's alone, as
    // the desktop's is.
    const std::filesystem::path runtime = root / "runtime";
    if (::mkdir((root / "home").c_str(), 0700) != 0 || ::mkdir(runtime.c_str(), 0700) != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        return 2;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // The tests end with this process, also when it is killed, as a time-out does.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            std::_Exit(3);
        }
        ::setenv(marker, root.c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
        for (const std::string& name : otherUserFolderVariables()) {
            ::unsetenv(name.c_str());
        }
        ::execv("/proc/self/exe", argv);
        std::_Exit(3);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (child <= 0) {
        return 4;
    }
    // A child ended by a signal ends this process as a shell reports such an end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int runIsolatedTests(int argc, char** argv)
{
    return runWithIsolatedEnvironment(argv, "TOLVAN_TEST_ROOT", [&argc, argv] {
        ::testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    });
}

}  // namespace tolvan::test_support
