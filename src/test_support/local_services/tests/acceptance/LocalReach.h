#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// What another local user can reach of a running client: the TCP ports its processes listen on
// and its page-driving channel, tried as a second user of the machine.
namespace tolvan::test_support::run_acceptance {

// The process and every process below it, by the parents /proc names.
std::vector<pid_t> processTreeOf(pid_t root);
// The processes (and every process below them) whose executable is the file.
std::vector<pid_t> processTreesRunning(const std::filesystem::path& executable);
// The TCP sockets that the processes listen on, by their inodes, as "address:port" (in the kernel's
// hexadecimal), found by the socket inodes of their descriptors in their own network namespace's
// tables.
std::map<std::string, std::string> listeningTcpSocketsOf(const std::vector<pid_t>& pids);
// Whether the listener ("address:port" as above) answers as the engine's debugger does: an HTTP
// answer to a request for its version. A listener that speaks first (the client's plug-in port
// asks a new connection for its capabilities) or answers otherwise is not the engine's; one of
// IPv6 is taken for the engine's (the client listens on none).
bool answersAsEngineDebugger(const std::string& listener);
// The listeners of the processes that answer as the engine's debugger.
std::set<std::string> engineDebuggersOf(const std::vector<pid_t>& pids);

// The second user: uid and gid 1001, reached through setpriv, which needs the superuser.
inline constexpr int otherUserId = 1001;
// Whether this machine lets the test act as the second user; says so on the output when not.
bool otherUserAvailable();

struct OtherUserDrive {
    int status = -1;
    std::string output;
};
// Runs tolvan-page-driver as the second user against the socket's page with the script (its
// output and errors in the file).
OtherUserDrive driveAsOtherUser(const std::filesystem::path& socket, const std::string& script,
                                const std::filesystem::path& outputFile);

// Watches the clients that a run of scripts/run starts in its root (below the test's own root,
// which it opens for the second user to walk through to the run's root): every TCP socket that
// one of them (or a process below it) listens on and answers as the engine's debugger, how often
// one ran with its page-driving channel there, and, the first time, what the second user got when
// it drove the page through the channel.
class ClientReachWatch {
public:
    ClientReachWatch(const std::filesystem::path& testRoot, const std::filesystem::path& runRoot);
    ~ClientReachWatch();
    ClientReachWatch(const ClientReachWatch&) = delete;
    ClientReachWatch& operator=(const ClientReachWatch&) = delete;

    // Stops watching and checks that no port answered as the engine's debugger, that a client was
    // seen driven, and that the second user (where the machine has one) was refused.
    void expectOthersKeptOut();

private:
    void watch();
    void watchUntilStopped();
    void stop();

    std::filesystem::path m_clientExecutable;
    std::filesystem::path m_pageSocket;
    std::filesystem::path m_otherUserOutput;
    std::mutex m_mutex;
    std::set<std::string> m_debuggers;
    // Each listening socket is asked once, by its inode (the watching thread's alone).
    std::set<std::string> m_asked;
    std::size_t m_drivenSamples = 0;
    std::optional<OtherUserDrive> m_otherUserDrive;
    // Why the watch broke off, when it did.
    std::string m_failure;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace tolvan::test_support::run_acceptance
