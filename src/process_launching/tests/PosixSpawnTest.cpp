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
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "process_launching/ProcessInformation.h"
#include "process_launching/internals/ChildExitCollector.h"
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

// Between setting the next pid and the spawn that takes it, the calling thread runs before the
// machine's other programs on its processor (a real-time policy, which the children it starts drop),
// where the system lets it: a busy machine that builds forks hundreds of processes a second, and a
// thread preempted in that moment leaves one of them the number.
class AheadOfOtherPrograms {
public:
    AheadOfOtherPrograms()
    {
        sched_param priority{};
        priority.sched_priority = 1;
        m_raised = ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) == 0;
    }
    AheadOfOtherPrograms(const AheadOfOtherPrograms&) = delete;
    AheadOfOtherPrograms& operator=(const AheadOfOtherPrograms&) = delete;
    ~AheadOfOtherPrograms()
    {
        if (m_raised) {
            sched_param priority{};
            ::sched_setscheduler(0, SCHED_OTHER, &priority);
        }
    }

private:
    bool m_raised = false;
};

// The kernel gives the pid of a child that ended to a new one: the new child is never taken to have
// ended as the earlier one did, and its own end stays among the latest kept however many earlier
// exits had that pid.
TEST(ChildExitCollectorTest, AReusedPidTellsOnlyHowItsNewChildEnded)
{
    // Only root may choose the next pid; as for the other root-only cases, a normal user skips.
    if (::access("/proc/sys/kernel/ns_last_pid", W_OK) != 0) {
        GTEST_SKIP() << "choosing the next pid (/proc/sys/kernel/ns_last_pid) needs root";
    }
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

    // The kernel hands out the number after the last one it gave in this namespace; other
    // processes of the machine may take it first, so it is asked again until the pid comes back
    // (bounded by time, not by a count of attempts, which a busy machine may all lose).
    Pid second;
    const auto givingUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (second != first && std::chrono::steady_clock::now() < givingUp) {
        if (second.value() > 0) {
            ::kill(second.value(), SIGKILL);
            ::waitpid(second.value(), nullptr, 0);
        }
        std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
        bool written = false;
        {
            const AheadOfOtherPrograms ahead;
            lastPid << first.value() - 1;
            lastPid.close();
            written = lastPid.good();
            if (written) {
                second = spawnProcess(sleeps.string(), {}, "");
            }
        }
        ASSERT_TRUE(written) << "the test sets the next pid through /proc/sys/kernel/ns_last_pid";
    }
    ASSERT_EQ(second, first) << "no new child got the pid again";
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
