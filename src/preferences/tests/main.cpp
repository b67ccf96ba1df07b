#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The settings files live in folders that the client computes once per process, before main, from
// HOME and the XDG variables. The tests therefore run in a child process started with those
// variables pointing into a fresh temporary folder, which is removed when the child ends.
int main(int argc, char** argv)
{
    constexpr const char* marker = "TOLVAN_PREFERENCES_TEST_ROOT";
    if (std::getenv(marker) == nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvan-preferences-XXXXXX").string();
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
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
