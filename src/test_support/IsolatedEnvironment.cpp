#include "test_support/IsolatedEnvironment.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tolvan::test_support {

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
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(marker, root.c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::_Exit(3);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

}  // namespace tolvan::test_support
