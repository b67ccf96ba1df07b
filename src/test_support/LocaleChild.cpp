/*
 * Reruns the running GoogleTest case in a second process under another locale and hands back that
 * process's exit code. The parent first makes sure the C library can load the locale, compiling it
 * into a temporary folder if not, then rebuilds the environment and spawns its own executable
 * filtered to the one test. The marker variable is the link between the two sides: the parent puts
 * it in the child's environment, and the test asks for it to pick its branch. Parent and child
 * share nothing else but the exit code.
 */
#include "test_support/LocaleChild.h"

#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

extern char** environ;  // NOLINT

namespace tolvan::test_support {

namespace {

// Asks for all categories at once, so a locale that lacks even one of them counts as not
// installed.
bool isLocaleInstalled(const std::string& locale)
{
    const locale_t handle = ::newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
    if (handle == nullptr) {
        return false;
    }
    ::freelocale(handle);
    return true;
}

// Builds "ll_CC.CHARMAP" from the C library's locale sources into `folder`; the exit code of
// localedef, -1 when it could not be run.
int buildLocale(const std::string& locale, const std::filesystem::path& folder)
{
    // Splits at the first dot: "de_DE.UTF-8" gives the input "de_DE" and the charmap "UTF-8".
    const auto dot = locale.find('.');
    if (dot == std::string::npos) {
        return -1;
    }
    std::string program = "localedef";
    std::string inputOption = "-i";
    std::string input = locale.substr(0, dot);
    std::string charmapOption = "-f";
    std::string charmap = locale.substr(dot + 1);
    // The slash in this path makes localedef write a folder there instead of adding to the
    // system's locales.
    std::string output = (folder / locale).string();
    char* arguments[] = {program.data(), inputOption.data(), input.data(), charmapOption.data(),
                         charmap.data(), output.data(),      nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    // A child ended by a signal has no exit code, so it is reported as -1 too.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

int runCurrentTestInLocale(const std::string& locale, const std::string& marker)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Null outside a running test, when there is no name to filter by.
    if (test == nullptr) {
        return -1;
    }
    // Lives until the child has ended.
    std::optional<TemporaryDirectory> builtLocales;
    if (!isLocaleInstalled(locale)) {
        builtLocales.emplace();
        const int built = buildLocale(locale, builtLocales->path());
        // localedef ends with 1 when it only warned and still wrote the locale.
        if (built != 0 && !(built == 1 && std::filesystem::exists(builtLocales->path() / locale / "LC_CTYPE"))) {
            ADD_FAILURE() << "The locale " << locale << " is not installed and localedef could not build it (exit code "
                          << built << "): install the package locales (scripts/install-deps), which holds its sources.";
            return -1;
        }
    }
    // All strings must be in place before their pointers are taken below: a later push_back could
    // move them and leave the pointers dangling.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The child runs this one test whatever shard of the executable the parent runs.
        if (!text.starts_with("LC_ALL=") && !text.starts_with("LANG=") && !text.starts_with("GTEST_TOTAL_SHARDS=") &&
            !text.starts_with("GTEST_SHARD_INDEX=") && !text.starts_with("LOCPATH=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back("LC_ALL=" + locale);
    environment.push_back("LANG=" + locale);
    environment.push_back(marker + "=1");
    if (builtLocales) {
        environment.push_back("LOCPATH=" + builtLocales->string());
    }
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);

    std::string program = "/proc/self/exe";
    // For test "Upper" of suite "CaseMapping" this is "--gtest_filter=CaseMapping.Upper".
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* arguments[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environmentPointers.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool isLocaleChild(const std::string& marker)
{
    // Presence alone decides; the value is not looked at.
    return std::getenv(marker.c_str()) != nullptr;
}

void exitLocaleUnavailable(const std::string& reason)
{
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    // Skips atexit handlers and static destructors, so nothing of the test program runs on and
    // changes the exit code.
    std::_Exit(localeUnavailableExitCode);
}

}  // namespace tolvan::test_support
