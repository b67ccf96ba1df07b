#pragma once

#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/PollPause.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::game_tracking::testing_support {

// Copies a program the tests built to `target` (folders made, executable bits kept).
inline std::filesystem::path installProgram(const std::filesystem::path& program, const std::filesystem::path& target)
{
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), 0755);
    return target;
}

inline std::filesystem::path installTestGame(const std::filesystem::path& target)
{
    return installProgram(TOLVAN_TEST_GAME_EXECUTABLE, target);
}

inline std::filesystem::path installTestOverlay(const std::filesystem::path& target)
{
    return installProgram(TOLVAN_TEST_OVERLAY_EXECUTABLE, target);
}

// Waits (a minute at most) until the file exists and returns its lines; empty when it never came.
inline std::vector<std::string> awaitLines(const std::filesystem::path& file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code ignored;
    while (!std::filesystem::exists(file, ignored)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        tolvan::test_support::pauseBeforeNextPoll();
    }
    std::vector<std::string> lines;
    std::string line;
    const auto contents = test_support::readFileContents(file);
    for (const char character : contents) {
        if (character == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += character;
        }
    }
    return lines;
}

// What the test game wrote at its start: "pid", "cwd", "argc" and "argv[i]" by key.
inline std::map<std::string, std::string> awaitGameRun(const std::filesystem::path& game)
{
    std::map<std::string, std::string> values;
    for (const auto& line : awaitLines(game.string() + ".run")) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// Ends a program a test started and left running.
inline void killProgram(int pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
    }
}

}  // namespace tolvan::game_tracking::testing_support
