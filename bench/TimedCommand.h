#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tolvan::bench {

// Runs the program (the first argument, a full path) with the others and waits for it: the seconds
// from its start to its end. Throws when it cannot be started or does not exit with 0.
inline double timedCommand(std::vector<std::string> texts)
{
    std::vector<char*> arguments;
    for (auto& text : texts) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (::posix_spawn(&child, texts.front().c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + texts.front());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(texts.front() + " failed");
    }
    return seconds;
}

}  // namespace tolvan::bench
