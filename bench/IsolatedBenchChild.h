#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// Runs one benchmark of this program in a child whose standard folders lie in a root of its own:
// the standard folders are computed once per process from HOME and the XDG variables, so a
// measurement that uses them runs in a fresh process. The child is this program again with only
// the benchmark `name`, HOME and the XDG folders pointed below `root` and `marker` set to the root
// (the benchmark measures when it finds it set); its own report is dropped. True when the child
// ended with 0.
inline bool runBenchInIsolatedChild(const char* marker, const char* name, const std::filesystem::path& root)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto variable = text.substr(0, text.find('='));
        if (variable != "HOME" && variable.rfind("XDG_", 0) != 0 && variable != marker) {
            variables.push_back(text);
        }
    }
    variables.push_back(std::string(marker) + "=" + root.string());
    variables.push_back("HOME=" + (root / "home").string());
    variables.push_back("XDG_DATA_HOME=" + (root / "data").string());
    variables.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    variables.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    variables.push_back("XDG_DOCUMENTS_DIR=" + (root / "documents").string());
    std::vector<char*> environment;
    for (auto& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    std::string program = "tolvan_bench";
    std::string filter = std::string("--benchmark_filter=^") + name + "/";
    char* arguments[] = {program.data(), filter.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
        }
        ::execve("/proc/self/exe", arguments, environment.data());
        std::_Exit(3);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
