#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "process_launching/Pid.h"
#include "service_library/internals/ProcFileSystem.h"
#include "test_support/PollPause.h"

extern char** environ;  // NOLINT

namespace tolvan::process_launching::testing_support {

// Writes an executable shell script.
inline void writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// Waits until a just-started child runs `executable` and shows its argument area (the kernel sets
// both up after the spawn has returned).
inline void awaitProgram(Pid pid, const std::filesystem::path& executable)
{
    namespace proc = service_library::internals::proc_file_system;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        try {
            if (proc::readExecutablePath(pid) == executable.string() && !proc::readCommandLine(pid).empty()) {
                return;
            }
        } catch (const std::system_error& error) {
            if (error.code().value() == ESRCH) {
                return;  // ended already
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return;
        }
        tolvan::test_support::pauseBeforeNextPoll();
    }
}

// The script of a SleepingChild. Stopped for good: the hang-up and continue the kernel sends to a
// stopped process whose process group is left orphaned (by any process of the test run ending)
// stop it again.
inline const std::string sleepingChildScript = "trap '' HUP; while :; do kill -STOP $$; done";

// A copy of the shell at `executable` that stops itself at once and stays until it is killed (at the
// latest at the end); its argument area is "-c", sleepingChildScript, "game" and `arguments`.
class SleepingChild {
public:
    SleepingChild(const std::filesystem::path& executable, std::vector<std::string> arguments) : executable_(executable)
    {
        std::filesystem::create_directories(executable.parent_path());
        std::filesystem::copy_file("/bin/sh", executable, std::filesystem::copy_options::overwrite_existing);
        arguments.insert(arguments.begin(), {"-c", sleepingChildScript, "game"});
        const std::string program = executable.string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + program);
        }
        pid_ = Pid(pid);
        awaitProgram(pid_, executable_);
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
    // Kills the child and waits until it has ended, without reaping it (it stays a zombie).
    void killAndLeaveZombie()
    {
        ::kill(pid_.value(), SIGKILL);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid_.value()), &info, WEXITED | WNOWAIT);
    }

    Pid pid() const { return pid_; }
    const std::filesystem::path& executable() const { return executable_; }

private:
    std::filesystem::path executable_;
    Pid pid_;
    bool reaped_ = false;
};

// The system's shell, stopped for good, with its working folder in `folder`, started through a
// shell that ends at once: no child of this process (as a terminal the user opened there), handed
// to the process that adopts orphans. Its id is written to `pidFile` on the way.
class DetachedShell {
public:
    DetachedShell(const std::filesystem::path& folder, const std::filesystem::path& pidFile)
    {
        const std::string script = "cd \"$1\" || exit 1; /bin/sh -c \"$2\" & echo $! > \"$3\"";
        std::vector<std::string> words{
            "sh", "-c", script, "sh", folder.string(), sleepingChildScript, pidFile.string()};
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_t starter = 0;
        if (::posix_spawn(&starter, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start the shell in " + folder.string());
        }
        ::waitpid(starter, nullptr, 0);
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        if (pid <= 0) {
            throw std::runtime_error("the shell in " + folder.string() + " did not start");
        }
        pid_ = Pid(pid);
        awaitProgram(pid_, std::filesystem::canonical("/bin/sh"));
    }
    ~DetachedShell()
    {
        // Ended once it is a zombie (its adopter reaps it, when it does) or gone.
        namespace proc = service_library::internals::proc_file_system;
        ::kill(pid_.value(), SIGKILL);
        try {
            while (!proc::readStatus(pid_).isZombie()) {
                tolvan::test_support::pauseBeforeNextPoll();
            }
        } catch (const std::system_error&) {
        }
    }
    DetachedShell(const DetachedShell&) = delete;
    DetachedShell& operator=(const DetachedShell&) = delete;

    Pid pid() const { return pid_; }

private:
    Pid pid_;
};

// How a copy of this test program that ran one of its cases ended.
struct CaseCopyRun {
    // The wait status of the copy (of the program that started it, which ends as the copy does).
    int status = 0;
    // Its standard output and error.
    std::string output;
};

// Runs the case `caseName` of this test program again in a fresh copy of the program (a new
// process image: nothing of this one's threads and locks, as a forked child would have), with
// `variables` ("NAME=value") put before this program's environment. The copy is started through
// setpriv with `setprivWords` (its options, then maybe a program such as unshare that runs the
// rest), and gets SIGKILL when the thread that started it ends (setpriv --pdeathsig, kept through a
// change of user), so that it ends with this program, its time limit's SIGKILL too. Its output goes
// to a file in `folder`. Throws when setpriv (package util-linux) cannot be started.
inline CaseCopyRun runCaseInCopy(const std::vector<std::string>& setprivWords, const std::string& caseName,
                                 std::vector<std::string> variables, const std::filesystem::path& folder)
{
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    std::vector<std::string> words{"setpriv", "--pdeathsig", "KILL"};
    words.insert(words.end(), setprivWords.begin(), setprivWords.end());
    words.insert(words.end(), {program, "--gtest_filter=" + caseName});
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (auto& variable : variables) {
        environment.push_back(variable.data());
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    const auto output = folder / "case-copy.out";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int failed = ::posix_spawnp(&child, "setpriv", &actions, nullptr, argv.data(), environment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::system_error(failed, std::generic_category(), "setpriv (package util-linux) cannot be started");
    }
    CaseCopyRun run;
    while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream stream(output);
    run.output.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return run;
}

}  // namespace tolvan::process_launching::testing_support
