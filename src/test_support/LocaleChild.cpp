#include "test_support/LocaleChild.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;  // NOLINT

namespace tolvan::test_support {

int runCurrentTestInLocale(const std::string& locale, const std::string& marker)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return -1;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The child runs this one test whatever shard of the executable the parent runs.
        if (!text.starts_with("LC_ALL=") && !text.starts_with("LANG=") && !text.starts_with("GTEST_TOTAL_SHARDS=") &&
            !text.starts_with("GTEST_SHARD_INDEX=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back("LC_ALL=" + locale);
    environment.push_back("LANG=" + locale);
    environment.push_back(marker + "=1");
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);

    std::string program = "/proc/self/exe";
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
    return std::getenv(marker.c_str()) != nullptr;
}

void exitLocaleUnavailable(const std::string& reason)
{
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(localeUnavailableExitCode);
}

}  // namespace tolvan::test_support
