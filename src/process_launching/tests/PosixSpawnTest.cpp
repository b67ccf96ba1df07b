#include "process_launching/internals/PosixSpawn.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "process_launching/ProcessInformation.h"
#include "process_launching/internals/ChildExitCollector.h"
#include "process_launching/tests/ChildProcesses.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::process_launching::internals {
namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

void writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

int waitForExitStatus(Pid pid)
{
    int status = 0;
    ::waitpid(pid.value(), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixSpawnTest, HandsEveryArgumentOverLiterallyWithoutAShell)
{
    test_support::TemporaryDirectory folder;
    const auto script = folder / "record.sh";
    writeScript(script, "pwd > recorded\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> recorded; done\n");

    const std::vector<std::string> arguments{"$(touch X)",          "`touch Y`", "a;touch Z",
                                             "\"quoted\" 'single'", "",          "two words"};
    const Pid pid = spawnProcess(script.string(), arguments, folder.string());
    ASSERT_EQ(waitForExitStatus(pid), 0);

    EXPECT_EQ(readFile(folder / "recorded"),
              folder.string() + "\n$(touch X)\n`touch Y`\na;touch Z\n\"quoted\" 'single'\n\ntwo words\n");
    for (const char* name : {"X", "Y", "Z"}) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / name)) << name;
    }
}

TEST(PosixSpawnTest, FailuresToStartAreReportedWithTheirErrno)
{
    test_support::TemporaryDirectory folder;
    const auto notExecutable = folder / "plain.txt";
    std::ofstream(notExecutable) << "text";

    struct Case {
        std::string command;
        std::string directory;
        int error;
    };
    const Case cases[] = {
        {(folder / "missing").string(), "", ENOENT},
        {notExecutable.string(), "", EACCES},
        {"/bin/true", (folder / "no-such-folder").string(), ENOENT},
        {"", "", ENOENT},
    };
    for (const auto& row : cases) {
        try {
            spawnProcess(row.command, {}, row.directory);
            ADD_FAILURE() << row.command << " started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), row.error) << row.command;
        }
    }
}

// The session-bus address the client sets for itself alone, where the user's desktop gave none,
// stays the client's: a game it starts finds a bus as it would without the client. The user's own
// address, and every other variable, goes on to the game.
TEST(PosixSpawnTest, AChildGetsTheUsersSessionBusNotTheClientsOwnNone)
{
    const char* earlier = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string kept = earlier != nullptr ? earlier : "";
    test_support::TemporaryDirectory folder;
    const auto script = folder / "record.sh";
    writeScript(script, "if [ \"${DBUS_SESSION_BUS_ADDRESS+set}\" = set ]; then printf '%s' "
                        "\"$DBUS_SESSION_BUS_ADDRESS\"; else printf '(unset)'; fi > recorded\n"
                        "printf ' %s' \"$TOLVAN_TEST_KEPT\" >> recorded\n");
    ::setenv("TOLVAN_TEST_KEPT", "kept", 1);
    const std::pair<const char*, std::string> rows[] = {
        {"disabled:", "(unset) kept"}, {"unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus kept"}};
    for (const auto& [value, expected] : rows) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", value, 1);
        ASSERT_EQ(waitForExitStatus(spawnProcess(script.string(), {}, folder.string())), 0);
        EXPECT_EQ(readFile(folder / "recorded"), expected) << value;
    }
    ::unsetenv("TOLVAN_TEST_KEPT");
    if (earlier != nullptr) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST(PosixSpawnTest, SearchesThePathForABareProgramName)
{
    const Pid pid = spawnProcess("true", {}, "");
    EXPECT_EQ(waitForExitStatus(pid), 0);
}

TEST(ChildExitCollectorTest, ReapsAChildThatNobodyWaitsForAndLogsItsStatus)
{
    service_library::LogCapture capture;
    test_support::TemporaryDirectory folder;
    const auto script = folder / "exit3.sh";
    writeScript(script, "exit 3\n");

    const Pid pid = spawnProcess(script.string(), {}, "");
    ChildExitCollector::collect(pid);
    ASSERT_TRUE(ChildExitCollector::awaitCollectionForTesting(pid, std::chrono::minutes(1)));

    EXPECT_TRUE(
        capture.contains(fmt::format("Received exit signal from child process ID '{}' with exit status 3.", pid)));
    errno = 0;
    EXPECT_EQ(::waitpid(pid.value(), nullptr, WNOHANG), -1);  // already reaped: no zombie is left
    EXPECT_EQ(errno, ECHILD);
}

// How a collected child ended, in words: its exit status, a fault's signal as a crash, any other
// signal as what ended it; a child never collected here is not known.
TEST(ChildExitCollectorTest, TellsHowACollectedChildEnded)
{
    test_support::TemporaryDirectory folder;
    struct Row {
        const char* script;
        std::string end;
    };
    const std::vector<Row> rows = {
        {"exit 3\n", "exit status 3"},
        {"kill -ABRT $$\n", "crashed: signal 6"},
        {"kill -SEGV $$\n", "crashed: signal 11"},
        {"kill -TERM $$\n", "ended by signal 15"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto script = folder / ("end" + std::to_string(index) + ".sh");
        writeScript(script, rows[index].script);
        const Pid pid = spawnProcess(script.string(), {}, "");
        ChildExitCollector::collect(pid);
        EXPECT_EQ(collectedChildEnd(pid, std::chrono::minutes(1)), rows[index].end) << rows[index].script;
    }
    const Pid other = spawnProcess("true", {}, "");
    EXPECT_EQ(collectedChildEnd(other, std::chrono::milliseconds(10)), "");
    EXPECT_EQ(waitForExitStatus(other), 0);
}

// The pid namespace of this process, as the kernel names it ("pid:[4026531836]").
std::string pidNamespaceOfThisProcess()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/ns/pid", error).string();
}

// Set for the copy of this test program that runs the case below in a pid namespace of its own:
// the pid namespace of the program that started the copy.
constexpr const char* startersPidNamespace = "TOLVAN_TEST_STARTERS_PID_NAMESPACE";

// The kernel gives the pid of a child that ended to a new one: the new child is never taken to have
// ended as the earlier one did, whether it is collected or not, and its own end stays among the
// latest kept however many earlier exits had that pid.
//
// Choosing the next pid (/proc/sys/kernel/ns_last_pid) chooses it for every process of the pid
// namespace: done in the machine's own, it would hand recently used pids to every other program of
// the machine (trackers of games, lock files, a hand-over to a running instance would take a new
// process for one that ended), and those programs could take the pid the case waits for. So the
// case runs in a copy of the test program in a pid namespace of its own, where no other program
// takes a pid and the number comes back at the first try. How the copy's run decides the case:
//
// | the copy                                                        | the case |
// |-----------------------------------------------------------------|----------|
// | ran the case in a pid namespace other than this one, and passed | passes   |
// | never started: unshare could make no pid namespace here         | skips, the reason saying so |
// | anything else (failed, crashed, ran in this namespace, no tool) | fails, with the copy's output |
TEST(ChildExitCollectorTest, AReusedPidTellsOnlyHowItsNewChildEnded)
{
    const std::string caseName = "ChildExitCollectorTest.AReusedPidTellsOnlyHowItsNewChildEnded";
    const char* starters = std::getenv(startersPidNamespace);
    if (starters == nullptr) {
        // The first process of a pid namespace of its own (and of a user namespace of its own
        // where the tests do not run as root, to be allowed one), with /proc of that namespace; the
        // namespace ends with it, every process of it too.
        std::vector<std::string> unshare{"unshare"};
        if (::geteuid() != 0) {
            unshare.insert(unshare.end(), {"--user", "--map-root-user"});
        }
        unshare.insert(unshare.end(), {"--pid", "--fork", "--mount-proc", "--kill-child"});
        test_support::TemporaryDirectory folder;
        const auto copy = testing_support::runCaseInCopy(
            unshare, caseName, {std::string(startersPidNamespace) + "=" + pidNamespaceOfThisProcess()}, folder.path());
        if (WIFEXITED(copy.status) && WEXITSTATUS(copy.status) == 0 &&
            copy.output.find("[  PASSED  ] 1 test.") != std::string::npos) {
            return;
        }
        if (copy.output.starts_with("unshare: ") && copy.output.find("[ RUN      ] " + caseName) == std::string::npos) {
            GTEST_SKIP() << "no pid namespace of its own can be made here: " << copy.output;
        }
        FAIL() << "the copy in a pid namespace of its own ended with wait status " << copy.status << ":\n"
               << copy.output;
    }
    ASSERT_NE(pidNamespaceOfThisProcess(), starters) << "the copy runs in the pid namespace of its starter";

    test_support::TemporaryDirectory folder;
    const auto exits = folder / "exit3.sh";
    writeScript(exits, "exit 3\n");
    const auto sleeps = folder / "sleep.sh";
    writeScript(sleeps, "exec sleep 600\n");

    const Pid first = spawnProcess(exits.string(), {}, "");
    ChildExitCollector::collect(first);
    const auto firstStatus = ChildExitCollector::awaitWaitStatus(first, std::chrono::minutes(1));
    ASSERT_TRUE(firstStatus.hasValue());
    EXPECT_EQ(WEXITSTATUS(*firstStatus), 3);

    // The kernel hands out the number after the last one it gave in this namespace. Only a thread
    // this program starts meanwhile could take it, so a few tries are more than enough.
    Pid second;
    for (int attempt = 0; attempt < 5 && second != first; ++attempt) {
        if (second.value() > 0) {
            ::kill(second.value(), SIGKILL);
            ::waitpid(second.value(), nullptr, 0);
        }
        std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
        lastPid << first.value() - 1;
        lastPid.close();
        ASSERT_TRUE(lastPid.good()) << "the test sets the next pid through /proc/sys/kernel/ns_last_pid";
        second = spawnProcess(sleeps.string(), {}, "");
    }
    ASSERT_EQ(second, first) << "no new child got the pid again";
    // Not collected (as a game the client waits for itself): nothing is known of its end.
    EXPECT_EQ(collectedChildEnd(second, std::chrono::milliseconds(0)), "")
        << "the new child, not collected, was taken to have ended as the earlier one did";
    ChildExitCollector::collect(second);
    EXPECT_FALSE(ChildExitCollector::awaitWaitStatus(second, std::chrono::milliseconds(100)).hasValue())
        << "the running child was taken to have ended as the earlier one did";

    ::kill(second.value(), SIGTERM);
    ASSERT_TRUE(ChildExitCollector::awaitCollectionForTesting(second, std::chrono::minutes(1)));
    // 63 more exits: the new child's is still one of the latest 64.
    for (int other = 0; other < 63; ++other) {
        const Pid more = spawnProcess("true", {}, "");
        ChildExitCollector::collect(more);
        ASSERT_TRUE(ChildExitCollector::awaitCollectionForTesting(more, std::chrono::minutes(1)));
    }
    const auto secondStatus = ChildExitCollector::awaitWaitStatus(second, std::chrono::minutes(1));
    ASSERT_TRUE(secondStatus.hasValue()) << "the new child's end was dropped with the earlier one's";
    EXPECT_TRUE(WIFSIGNALED(*secondStatus));
    EXPECT_EQ(WTERMSIG(*secondStatus), SIGTERM);
}

}  // namespace
}  // namespace tolvan::process_launching::internals
