#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;  // NOLINT

namespace tolvan::test_support {
namespace {

namespace fs = std::filesystem;

// The cases the tests below run in a test executable of their own (this one, started again):
// they run only when named.
TEST(IsolatedEnvironmentChild, DISABLED_Passes) {}

TEST(IsolatedEnvironmentChild, DISABLED_Fails)
{
    ADD_FAILURE() << "as asked";
}

// Says that it runs, then waits to be killed with its test executable.
TEST(IsolatedEnvironmentChild, DISABLED_WaitsToBeKilled)
{
    std::ofstream(fs::path(std::getenv("TMPDIR")) / "waiting") << "waiting";
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// This test executable started again for one of the cases above, in a temporary folder of its
// own (TMPDIR), as ctest starts a test executable: outside the root this process runs in.
class StartedTestExecutable {
public:
    StartedTestExecutable(const std::string& testCase, const fs::path& temporary, bool sigchldIgnored)
    {
        const std::string executable = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> arguments{executable, "--gtest_filter=IsolatedEnvironmentChild." + testCase,
                                           "--gtest_also_run_disabled_tests"};
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const std::string_view name = text.substr(0, text.find('='));
            // The root this process runs in, and the shard of it that ctest runs, are not the new one's.
            if (name != "TOLVAN_TEST_ROOT" && name != "TMPDIR" && !name.starts_with("GTEST_")) {
                variables.emplace_back(text);
            }
        }
        variables.push_back("TMPDIR=" + temporary.string());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Its report would only mix into this one's.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::signal(SIGCHLD, sigchldIgnored ? SIG_IGN : SIG_DFL);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~StartedTestExecutable()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    StartedTestExecutable(const StartedTestExecutable&) = delete;
    StartedTestExecutable& operator=(const StartedTestExecutable&) = delete;

    // The exit status once it ended, or empty when it did not end within the bound, which only a
    // hung test executable reaches (its one case takes a moment).
    std::optional<int> waitForEnd(std::chrono::seconds bound = std::chrono::seconds(120))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!m_status && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return m_status;
    }

    void kill(int signal) const { ::kill(m_pid, signal); }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// The names in the folder.
std::set<std::string> entriesOf(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A root as a test executable leaves it, with its owner lock file.
void leaveRoot(const fs::path& root)
{
    fs::create_directories(root / "home");
    std::ofstream(root / "home" / "left.txt") << "left";
    std::ofstream(root / "owner.lock");
}

// A caller that ignores SIGCHLD (a shell's trap, a service manager) starts a test executable: it
// ends with its tests' status, and leaves no root behind.
TEST(IsolatedEnvironmentTest, ATestExecutableStartedWithSigchldIgnoredEndsWithItsTestsStatus)
{
    for (const auto& [testCase, expected] :
         {std::pair<const char*, int>{"DISABLED_Passes", 0}, {"DISABLED_Fails", 1}}) {
        SCOPED_TRACE(testCase);
        const TemporaryDirectory temporary;
        StartedTestExecutable started(testCase, temporary.path(), true);
        EXPECT_EQ(started.waitForEnd(), std::optional<int>(expected));
        EXPECT_EQ(entriesOf(temporary.path()), std::set<std::string>{});
    }
}

// The next start removes the roots of test executables that are gone, and only those: a root whose
// owner lives, a folder of the same name without an owner lock and a file of the same name stay.
TEST(IsolatedEnvironmentTest, TheNextStartRemovesTheRootsWhoseOwnerIsGone)
{
    const TemporaryDirectory temporary;
    leaveRoot(temporary.path() / "tolvan-tests-gone01");
    leaveRoot(temporary.path() / "tolvan-tests-held01");
    const int held = ::open((temporary.path() / "tolvan-tests-held01" / "owner.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    fs::create_directories(temporary.path() / "tolvan-tests-other1");
    std::ofstream(temporary.path() / "tolvan-tests-127.0.0.2-443.lock");

    // A test executable killed while its case runs, as its time-out kills it, leaves its root.
    {
        StartedTestExecutable killed("DISABLED_WaitsToBeKilled", temporary.path(), false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!fs::exists(temporary.path() / "waiting") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(temporary.path() / "waiting"));
        fs::remove(temporary.path() / "waiting");
        killed.kill(SIGKILL);
        EXPECT_EQ(killed.waitForEnd(), std::optional<int>(128 + SIGKILL));
    }
    // Its start removed the root whose owner was gone; its own root is left.
    std::set<std::string> left = entriesOf(temporary.path());
    EXPECT_FALSE(left.contains("tolvan-tests-gone01"));
    EXPECT_EQ(left.size(), 4U) << ::testing::PrintToString(left);

    StartedTestExecutable next("DISABLED_Passes", temporary.path(), false);
    EXPECT_EQ(next.waitForEnd(), std::optional<int>(0));
    EXPECT_EQ(entriesOf(temporary.path()),
              (std::set<std::string>{"tolvan-tests-held01", "tolvan-tests-other1", "tolvan-tests-127.0.0.2-443.lock"}));
    EXPECT_TRUE(fs::exists(temporary.path() / "tolvan-tests-held01" / "home" / "left.txt"));
    ::close(held);
}

}  // namespace
}  // namespace tolvan::test_support
