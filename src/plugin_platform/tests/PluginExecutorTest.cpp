/*
 * Runs real child processes through PluginExecutorLinux and real loopback connections through
 * StreamSocketServer. A test writes a script beside a copied test program, starts it, polls
 * isAlive until the child has ended, and then reads the file the child wrote. That order matters,
 * because the child writes at its own pace. The fixture gives each test a fresh temporary folder,
 * a log capture and a listening server.
 */
#include "plugin_platform/internals/PluginExecutorLinux.h"
#include "plugin_platform/internals/StreamSocketServer.h"

#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BuiltPaths.h"
#include "test_support/LoggedLines.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::plugin_platform::internals {
namespace {

using service_library::Logger;
using test_support::loggedAt;

// Waits for the child's end through the executor itself: the first false is the one that counts.
bool executorTestWaitForEnd(const PluginExecutorLinux& executor)
{
    // The minute bounds a child that hangs, so a broken executor gives a failed check and not an
    // endless test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (executor.isAlive()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class PluginExecutorTest : public ::testing::Test {
protected:
    // A test plug-in copy in a folder of its own with the script; launched as the client does.
    std::string installProgram(const std::vector<std::string>& script)
    {
        // The program gets a folder apart from the log, so a working directory taken from the
        // program's path differs from m_folder. copy_file throws when the target exists, so a test
        // can install once.
        const std::string program = m_folder.string() + "/plugin/run";
        std::filesystem::create_directories(m_folder.string() + "/plugin");
        std::filesystem::copy_file(TOLVAN_TEST_PLUGIN_EXECUTABLE, program);
        // The stream closes when the function returns, so the whole script is on disk before a
        // caller can start the program.
        std::ofstream file(m_folder.string() + "/plugin/script.jsonl");
        for (const auto& line : script) {
            file << line << '\n';
        }
        return program;
    }
    std::string logPath() const { return m_folder.string() + "/plugin.log"; }
    std::string logged() const
    {
        // A file that was never written reads as an empty string, so a child that failed early
        // shows up as a mismatch and not as an exception.
        std::ifstream file(logPath());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    test_support::TemporaryDirectory m_folder;
    service_library::LogCapture m_log{Logger::PriorityInformation};
    // Port 0 lets the kernel pick a free port, so test runs side by side do not collide; address()
    // then tells the number picked.
    StreamSocketServer m_server{Poco::Net::SocketAddress("127.0.0.1", 0)};
};

TEST_F(PluginExecutorTest, AnEmptyProgramStartsNothing)
{
    PluginExecutorLinux executor("", "", {});
    EXPECT_FALSE(executor.isAlive());
    EXPECT_FALSE(executor.start());
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError, "Empty command line"));
    EXPECT_FALSE(executor.isAlive());
    EXPECT_EQ(executor.pid(), -1);
    // Stopping what never started has to stay quiet. For kill, -1 means every process the caller
    // may signal, so this pid must not be used as a target.
    executor.stop();
    EXPECT_FALSE(m_log.contains("Failed to kill"));
}

TEST_F(PluginExecutorTest, AMissingProgramIsAFailedStart)
{
    const std::string program = m_folder.string() + "/missing";
    PluginExecutorLinux executor(program, "", {});
    EXPECT_FALSE(executor.start());
    // The failure is known when start returns, with the system's own error text, so a caller need
    // not poll isAlive to learn of it.
    EXPECT_TRUE(loggedAt(m_log, Logger::PriorityError,
                         "Failed to execute child process '" + program + "': No such file or directory"));
    EXPECT_FALSE(executor.isAlive());
}

TEST_F(PluginExecutorTest, TheChildRunsInItsProgramsFolderWithExactlyItsArgumentsAndTheStandardDescriptors)
{
    const std::string program = installProgram({R"({"report":true})", R"({"exit":0})"});
    const std::string port = std::to_string(m_server.address().port());
    // A descriptor of the client's own, which the child must not get.
    std::ofstream clientFile(m_folder.string() + "/client-file");
    // The space inside the first argument shows that nothing splits it on the way. The third
    // argument names the file the child writes its report to.
    PluginExecutorLinux executor(program, "", {"token with space", port, logPath()});
    EXPECT_EQ(executor.workingDirectory(), m_folder.string() + "/plugin/");
    ASSERT_TRUE(executor.start());
    ASSERT_TRUE(executorTestWaitForEnd(executor));
    // The child reports its folder with links resolved, hence canonical on the expected side. A
    // leaked client file or listening socket would appear as a further number after 0, 1 and 2.
    EXPECT_EQ(logged(), R"({"report":{"arguments":["token with space",")" + port + R"(",")" + logPath() +
                            R"("],"cwd":")" + std::filesystem::canonical(m_folder.string() + "/plugin").string() +
                            R"(","descriptors":[0,1,2]}})" + "\n");
}

// The session-bus address the client sets for itself alone, where the user's desktop gave none, is
// not the plug-in's: it finds a bus as it would without the client.
TEST_F(PluginExecutorTest, ThePluginDoesNotGetTheClientsOwnNoSessionBusAddress)
{
    const char* earlier = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because the pointer from getenv may no longer be valid after setenv; later on,
    // earlier is compared with null and not read.
    const std::string kept = earlier != nullptr ? earlier : "";
    const std::string program = m_folder.string() + "/plugin.sh";
    // The form ${NAME+set} tells an unset variable from an empty one, so the child prints
    // "(unset)" just when the variable is truly absent. The result goes to the third argument, the
    // log path.
    std::ofstream(program) << "#!/bin/sh\nif [ \"${DBUS_SESSION_BUS_ADDRESS+set}\" = set ]; then printf '%s' "
                              "\"$DBUS_SESSION_BUS_ADDRESS\"; else printf '(unset)'; fi > \"$3\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    PluginExecutorLinux executor(program, "", {"t", "1", logPath()});
    // The result is kept and asserted after the environment is restored: a failing ASSERT returns
    // at once and would leave the changed address to later tests in this process.
    const bool started = executor.start();
    if (earlier != nullptr) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(executorTestWaitForEnd(executor));
    EXPECT_EQ(logged(), "(unset)");
}

TEST_F(PluginExecutorTest, AGivenWorkingDirectoryIsUsedAndOneThatCannotBeEnteredIsIgnored)
{
    const std::string program = installProgram({R"({"report":true})", R"({"exit":0})"});
    for (const std::string& directory : {m_folder.string(), m_folder.string() + "/missing"}) {
        // Without this the first round's report would satisfy the second round's check. Removing a
        // file that does not exist yet is no error.
        std::filesystem::remove(logPath());
        PluginExecutorLinux executor(program, directory, {"t", "1", logPath()});
        ASSERT_TRUE(executor.start()) << directory;
        ASSERT_TRUE(executorTestWaitForEnd(executor));
        EXPECT_NE(logged().find(R"("cwd":")"), std::string::npos) << logged();
        // For the missing folder the test asks just that the child ran and reported some folder;
        // which one is left open.
        if (directory == m_folder.string()) {
            EXPECT_NE(logged().find(R"("cwd":")" + std::filesystem::canonical(directory).string() + "\""),
                      std::string::npos)
                << logged();
        }
    }
}

TEST_F(PluginExecutorTest, AnEndedChildIsReportedOnceAndNeverSignalledAgain)
{
    const std::string program = installProgram({R"({"exit":3})"});
    PluginExecutorLinux executor(program, "", {"t", "1", logPath()});
    ASSERT_TRUE(executor.start());
    // Taken while the child is not yet reaped, to ask the kernel about this number afterwards.
    const pid_t pid = executor.pid();
    ASSERT_TRUE(executorTestWaitForEnd(executor));
    // Reaped by that look: the number may belong to another process from now on.
    EXPECT_EQ(::kill(pid, 0), -1);
    // A zombie still answers signal 0, so ESRCH shows that the child was waited for and is not
    // merely dead.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(executor.isAlive());
    EXPECT_FALSE(executor.isAlive());
    executor.stop();
    EXPECT_FALSE(m_log.contains("Failed to kill"));
}

TEST_F(PluginExecutorTest, StopKillsARunningChild)
{
    const std::string program = installProgram({R"({"stay":true})"});
    PluginExecutorLinux executor(program, "", {"t", "1", logPath()});
    ASSERT_TRUE(executor.start());
    EXPECT_TRUE(executor.isAlive());
    executor.stop();
    // A signalled child may need a moment to end, so its end is awaited and not expected right
    // after stop.
    ASSERT_TRUE(executorTestWaitForEnd(executor));
    EXPECT_FALSE(executor.isAlive());
}

TEST_F(PluginExecutorTest, TheServerAcceptsEveryPendingConnectionInOneCallAndNeverWaits)
{
    EXPECT_NE(m_server.address().port(), 0);
    EXPECT_EQ(m_server.address().host().toString(), "127.0.0.1");
    // With no client waiting the call returns an empty list; a blocking accept would hang the test
    // here.
    EXPECT_TRUE(m_server.getAcceptedConnections().empty());
    std::vector<Poco::Net::StreamSocket> clients(3);
    for (auto& client : clients) {
        client.connect(m_server.address());
    }
    // The connections are established by the kernel once connect returned; accepting them is ours.
    std::vector<Poco::Net::StreamSocket> accepted = m_server.getAcceptedConnections();
    EXPECT_EQ(accepted.size(), 3U);
    // Each connection is handed over once: the second call finds nothing left.
    EXPECT_TRUE(m_server.getAcceptedConnections().empty());
}

}  // namespace
}  // namespace tolvan::plugin_platform::internals
