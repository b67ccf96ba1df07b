/*
 * Reads /proc to find which processes belong to a run's client and which TCP ports they listen on,
 * then asks each port whether it answers HTTP as the engine's debugger does. ClientReachWatch
 * repeats this on its own thread while a test runs, and once has a second local user try the
 * page-driving socket. The thread gathers its findings under a mutex; expectOthersKeptOut() first
 * joins the thread, then judges them. Failures of single /proc reads are skipped, since processes
 * come and go during a pass.
 */
#include "test_support/local_services/tests/acceptance/LocalReach.h"

#include "test_support/BuiltPaths.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace tolvan::test_support::run_acceptance {

namespace fs = std::filesystem;

namespace {

// A file of /proc, read whole; empty when its process ended meanwhile (reading it then fails, which
// the standard streams would throw for).
std::string localReachRead(const fs::path& file)
{
    // Read until read() returns 0, because files in /proc commonly report a size of 0 and can't be
    // sized beforehand. An error midway ends the loop too, so the text may be cut short and
    // callers must cope with that.
    std::string text;
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return text;
    }
    char buffer[65536];
    for (ssize_t got = 0; (got = ::read(descriptor, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return text;
}

// The parent of each process of the machine.
std::map<pid_t, pid_t> localReachParents()
{
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    // Stepped with an error code: a process that ends meanwhile ends the listing, never the test.
    for (fs::directory_iterator entry("/proc", error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Only names made of digits are processes; entries such as "self" or "net" are passed
        // over, which also keeps std::stol below from throwing on them.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string text = localReachRead(entry->path() / "stat");
        // "pid (name) state ppid …": the name may hold spaces and parentheses, the last ")" ends it.
        const std::size_t end = text.rfind(')');
        // No parenthesis means the read came back empty, so the process has no entry in the map.
        if (end == std::string::npos) {
            continue;
        }
        // For "42 (a) b) S 7 ..." the rest is " S 7 ...", which gives state "S" and parent 7.
        std::istringstream rest(text.substr(end + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent) {
            parents[static_cast<pid_t>(std::stol(name))] = parent;
        }
    }
    return parents;
}

// Breadth-first walk: the vector is both result and work list, so children appended here are
// visited in turn. It is indexed rather than iterated because push_back may reallocate it. Roots
// come first, and a root that descends from another root appears twice.
std::vector<pid_t> localReachBelow(const std::vector<pid_t>& roots, const std::map<pid_t, pid_t>& parents)
{
    std::vector<pid_t> tree = roots;
    for (std::size_t next = 0; next < tree.size(); ++next) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[next]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

}  // namespace

std::vector<pid_t> processTreeOf(pid_t root)
{
    return localReachBelow({root}, localReachParents());
}

std::vector<pid_t> processTreesRunning(const fs::path& executable)
{
    const std::map<pid_t, pid_t> parents = localReachParents();
    std::vector<pid_t> roots;
    for (const auto& [pid, parent] : parents) {
        std::error_code error;
        // The link can't be read for kernel threads, ended processes or those of other users
        // without the right to; they are no roots. The kernel adds " (deleted)" once the file is
        // unlinked, so a client still running after its removal is found too.
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (!error && (exe == executable || exe.string() == executable.string() + " (deleted)")) {
            roots.push_back(pid);
        }
    }
    return localReachBelow(roots, parents);
}

// Joins two views of a socket: the inode numbers behind a process's descriptors, and the kernel's
// tables, which map an inode to its address. The result is keyed by inode, so a socket inherited
// by several processes counts once.
std::map<std::string, std::string> listeningTcpSocketsOf(const std::vector<pid_t>& pids)
{
    std::map<std::string, std::string> listening;
    for (const pid_t pid : pids) {
        const fs::path process = "/proc/" + std::to_string(pid);
        std::set<std::string> inodes;
        std::error_code error;
        for (fs::directory_iterator descriptor(process / "fd", error); !error && descriptor != fs::directory_iterator();
             descriptor.increment(error)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(descriptor->path(), linkError).string();
            if (!linkError && target.starts_with("socket:[") && target.ends_with("]")) {
                // "socket:[12345]" has 14 characters: 5 are taken from position 8, which gives
                // "12345".
                inodes.insert(target.substr(8, target.size() - 9));
            }
        }
        // These tables list the sockets of the process's whole network namespace, not just its
        // own, hence the match against its inodes below.
        for (const char* table : {"net/tcp", "net/tcp6"}) {
            std::istringstream rows(localReachRead(process / table));
            std::string line;
            // The first line holds the column titles.
            std::getline(rows, line);
            while (std::getline(rows, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                      inode)) {
                    continue;
                }
                // 0A: LISTEN.
                if (state == "0A" && inodes.count(inode) != 0) {
                    listening[inode] = local;
                }
            }
        }
    }
    return listening;
}

bool answersAsEngineDebugger(const std::string& listener)
{
    const std::size_t colon = listener.find(':');
    // An IPv4 address is 8 hex digits, so its colon is at 8; an IPv6 one has 32. Other forms
    // aren't probed but reported as a debugger, so that a port nobody could ask fails the test
    // instead of passing unnoticed.
    if (colon != 8) {
        return true;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The kernel shows the address as the number in memory, the port in host order.
    address.sin_addr.s_addr = static_cast<std::uint32_t>(std::stoul(listener.substr(0, 8), nullptr, 16));
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoul(listener.substr(colon + 1), nullptr, 16)));
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return true;
    }
    // Bounds each recv() to two seconds, as a silent listener would otherwise block the caller for
    // good.
    timeval timeout{};
    timeout.tv_sec = 2;
    ::setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string answer;
    char buffer[512];
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        // What a listener says before it is asked anything.
        ssize_t got = ::recv(probe, buffer, sizeof(buffer), 0);
        // A listener that speaks first leaves the answer empty and so doesn't count as the
        // debugger; only a reply to the request is kept.
        if (got <= 0) {
            // The engine answers only a request that names a local host.
            const std::string request = "GET /json/version HTTP/1.1\r\nHost: localhost\r\n\r\n";
            static_cast<void>(::send(probe, request.data(), request.size(), MSG_NOSIGNAL));
            got = ::recv(probe, buffer, sizeof(buffer), 0);
            if (got > 0) {
                answer.assign(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(probe);
    return answer.starts_with("HTTP/");
}

// Asks every listener anew on each call, unlike the watch, which remembers the sockets it has
// asked.
std::set<std::string> engineDebuggersOf(const std::vector<pid_t>& pids)
{
    std::set<std::string> debuggers;
    for (const auto& [inode, listener] : listeningTcpSocketsOf(pids)) {
        if (answersAsEngineDebugger(listener)) {
            debuggers.insert(listener);
        }
    }
    return debuggers;
}

bool otherUserAvailable()
{
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0) {
        return true;
    }
    std::cout << "[ MACHINE  ] acting as a second local user needs the superuser and setpriv: the other user's "
                 "attempt is left out, the checks of this user's channel and of the ports still run"
              << std::endl;
    return false;
}

OtherUserDrive driveAsOtherUser(const fs::path& socket, const std::string& script, const fs::path& outputFile)
{
    const std::string driver = (fs::path(TOLVAN_CLIENT_EXECUTABLE).parent_path() / "tolvan-page-driver").string();
    const std::string id = std::to_string(otherUserId);
    // Changing the user needs the superuser, so otherUserAvailable() should hold first. Output and
    // errors share one file, so a refusal is found in the text whichever stream it went to.
    ChildProgram child({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", driver,
                        "--socket=" + socket.string(), "--page=/main.html", "--timeout=5", "--eval=" + script},
                       {{"LANG", "C.UTF-8"}, {"ASAN_OPTIONS", "detect_leaks=0"}}, outputFile, outputFile);
    OtherUserDrive drive;
    drive.status = child.wait();
    std::ifstream output(outputFile);
    drive.output.assign(std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>());
    return drive;
}

ClientReachWatch::ClientReachWatch(const fs::path& testRoot, const fs::path& runRoot)
    : m_clientExecutable(runRoot / "client" / "bin" / "tolvan-client"),
      m_pageSocket(runRoot / "runtime" / "page-driving.sock"), m_otherUserOutput(testRoot / "other-user.txt")
{
    // What keeps the second user out is the run's own, not the test's folder.
    fs::permissions(testRoot, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    // Started last, since the thread uses the paths and the folder's permissions set above.
    m_thread = std::thread([this] { watch(); });
}

ClientReachWatch::~ClientReachWatch()
{
    stop();
}

// May be called repeatedly: the destructor calls it again after expectOthersKeptOut(). It waits
// for the pass under way to finish.
void ClientReachWatch::stop()
{
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ClientReachWatch::expectOthersKeptOut()
{
    stop();
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_failure, "") << "the watch broke off";
    EXPECT_THAT(m_debuggers, testing::IsEmpty()) << "ports that answered as the engine's debugger";
    // Without this, a watch that never saw a client would pass with nothing checked.
    EXPECT_GT(m_drivenSamples, 0U) << "no client of the run was seen with its page-driving channel";
    if (m_otherUserDrive) {
        // Not a condition of its own, but what the second user was told.
        std::cout << "the second user's drive of the run's page ended " << m_otherUserDrive->status << ": "
                  << m_otherUserDrive->output << std::flush;
        EXPECT_NE(m_otherUserDrive->status, 0) << m_otherUserDrive->output;
        EXPECT_THAT(m_otherUserDrive->output, testing::HasSubstr("Permission denied"));
    } else {
        EXPECT_FALSE(otherUserAvailable()) << "the second user never tried the run's channel";
    }
}

void ClientReachWatch::watch()
{
    // An exception leaving a thread's function would terminate the whole test program, so its text
    // is kept for expectOthersKeptOut() to report.
    try {
        watchUntilStopped();
    } catch (const std::exception& error) {
        std::lock_guard lock(m_mutex);
        m_failure = error.what();
    }
}

void ClientReachWatch::watchUntilStopped()
{
    const bool otherUser = otherUserAvailable();
    while (!m_stopping) {
        const std::vector<pid_t> clients = processTreesRunning(m_clientExecutable);
        std::set<std::string> debuggers;
        for (const auto& [inode, listener] : listeningTcpSocketsOf(clients)) {
            // insert() tells whether the inode is new, so each socket is asked once, not at every
            // pass.
            if (m_asked.insert(inode).second && answersAsEngineDebugger(listener)) {
                debuggers.insert(listener);
            }
        }
        struct stat status {};
        // lstat() doesn't follow links: only a socket at the path itself counts, and only while a
        // client runs, as a socket file can outlast its process.
        const bool driven = !clients.empty() && ::lstat(m_pageSocket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
        bool tryNow = false;
        {
            std::lock_guard lock(m_mutex);
            m_debuggers.insert(debuggers.begin(), debuggers.end());
            m_drivenSamples += driven ? 1 : 0;
            tryNow = driven && otherUser && !m_otherUserDrive;
        }
        // The drive runs outside the lock because it waits for a child process. Its result, once
        // stored, keeps later passes from trying again.
        if (tryNow) {
            // What the run's own driving makes the page do, asked by the other user instead.
            const OtherUserDrive drive =
                driveAsOtherUser(m_pageSocket, "window.tolvanPage.send('LogoutUser', {}), true", m_otherUserOutput);
            std::lock_guard lock(m_mutex);
            m_otherUserDrive = drive;
        }
        // The processes are looked at again: a run's client comes and goes with its steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tolvan::test_support::run_acceptance
