#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_launching/internals/PosixSpawn.h"
#include "service_library/internals/ProcFileSystem.h"

namespace tolvan::process_launching::testing_support {

// Writes an executable shell script.
inline void writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// Waits until a just-started child shows its argument area (the kernel sets it up after the spawn
// has returned).
inline void awaitArguments(Pid pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        try {
            if (!service_library::internals::proc_file_system::readCommandLine(pid).empty()) {
                return;
            }
        } catch (const std::exception&) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return;
        }
        std::this_thread::yield();
    }
}

// A copy of the shell at `executable` that stops itself at once and stays until it is killed (at the
// latest at the end); its argument area is "-c", "kill -STOP $$", "game" and `arguments`.
class SleepingChild {
public:
    SleepingChild(const std::filesystem::path& executable, std::vector<std::string> arguments) : executable_(executable)
    {
        std::filesystem::create_directories(executable.parent_path());
        std::filesystem::copy_file("/bin/sh", executable, std::filesystem::copy_options::overwrite_existing);
        arguments.insert(arguments.begin(), {"-c", "kill -STOP $$", "game"});
        pid_ = internals::spawnProcess(executable.string(), arguments, "");
        awaitArguments(pid_);
    }
    ~SleepingChild()
    {
        if (!reaped_) {
            ::kill(pid_.value(), SIGKILL);
            ::waitpid(pid_.value(), nullptr, 0);
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    void killAndReap()
    {
        ::kill(pid_.value(), SIGKILL);
        ::waitpid(pid_.value(), nullptr, 0);
        reaped_ = true;
    }
    void markReaped() { reaped_ = true; }

    Pid pid() const { return pid_; }
    const std::filesystem::path& executable() const { return executable_; }

private:
    std::filesystem::path executable_;
    Pid pid_;
    bool reaped_ = false;
};

}  // namespace tolvan::process_launching::testing_support
