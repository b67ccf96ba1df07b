// No secret of a run stands on a command line, where every local user reads it
// (/proc/<pid>/cmdline, wherever the proc file system is mounted without "hidepid").

#include "test_support/BuiltPaths.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// Every distinct command line of every process of the machine, read over and over from /proc
// while the watch lives: what another local user could read at any moment. The secrets are
// looked for once the watch ends, so a secret learnt late (from the services' output) is still
// found on a command line seen early.
class CommandLineWatch {
public:
    CommandLineWatch() : m_thread([this] { watch(); }) {}
    ~CommandLineWatch() { stop(); }
    CommandLineWatch(const CommandLineWatch&) = delete;
    CommandLineWatch& operator=(const CommandLineWatch&) = delete;

    // Stops watching; the command lines seen, their words joined by spaces.
    std::set<std::string> stop()
    {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    // Read by the system's own calls: a process that ends while its file is read fails the read
    // (ESRCH), which the standard library's file stream throws for from inside the read, and a
    // process gone counts as nothing seen.
    static std::string commandLineOf(const fs::path& file)
    {
        std::string text;
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return text;
        }
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(descriptor);
        return text;
    }

    void watch()
    {
        while (!m_stopping) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator("/proc", error)) {
                const std::string name = entry.path().filename().string();
                if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
                    continue;
                }
                std::string line = commandLineOf(entry.path() / "cmdline");
                for (char& character : line) {
                    character = character == '\0' ? ' ' : character;
                }
                if (!line.empty()) {
                    const std::lock_guard lock(m_mutex);
                    m_seen.insert(line);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::set<std::string> m_seen;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

std::string runSecretsFileText(const fs::path& file)
{
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The run command, its install alone: the sample user's refresh token goes into the client and
// every start of the client, the services and their helpers run, and no process's command line
// holds the token meanwhile.
TEST(RunSecretsAcceptanceTest, NoCommandLineOfARunHoldsTheRefreshToken)
{
    RunRoot root;
    const fs::path runRoot = root.root() / "run";
    const std::map<std::string, std::string> environment = runCommandEnvironment(root, runRoot);
    const fs::path output = root.root() / "run.txt";
    CommandLineWatch watch;
    ChildProgram script({"/bin/bash", std::string(TOLVAN_SOURCE_DIR) + "/scripts/run", "--quick"}, environment, output,
                        output);
    const int status = script.wait();
    const std::set<std::string> seen = watch.stop();
    ASSERT_EQ(status, 0) << runSecretsFileText(output);

    const std::string services = runSecretsFileText(runRoot / "services.out");
    const std::string prefix = "refresh token: ";
    const auto start = services.find(prefix);
    ASSERT_NE(start, std::string::npos) << services;
    const std::string token =
        services.substr(start + prefix.size(), services.find('\n', start) - start - prefix.size());
    ASSERT_GE(token.size(), 8u) << services;
    // The start that stored the token was seen: the watch looked while it ran.
    bool signInSeen = false;
    for (const std::string& line : seen) {
        EXPECT_EQ(line.find(token), std::string::npos) << "a command line holds the refresh token: " << line;
        signInSeen = signInSeen || (line.find("tolvan-client") != std::string::npos &&
                                    line.find("--refreshTokenFile=-") != std::string::npos);
    }
    EXPECT_TRUE(signInSeen) << "the start that stored the token was not seen";
}

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
