#include "client_application/SingleInstance.h"
#include "client_application/LaunchArgumentsMessage.h"
#include "error_handling/TracedError.h"
#include "fundamentals/TimeoutError.h"
#include "operating_system/SocketOwners.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "test_support/OtherUserProbe.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client_application {
namespace {

using namespace std::chrono_literals;

std::string singleInstanceTestFolder(const test_support::TemporaryDirectory& root)
{
    return (root / "qovcorp-tolvan").string();
}

// The runtime folder below the root, made private.
std::string singleInstancePrivateFolder(const test_support::TemporaryDirectory& root)
{
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    return folder;
}

// The local socket address of the path, which fits.
sockaddr_un singleInstanceTestAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(address.sun_path) - 1));
    return address;
}

// A connection to the server's socket that has written the message of the argument list whole;
// -1 when it could not.
int sentArgumentList(const LaunchArgumentsServer& server, const std::vector<std::string>& arguments)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = server.socketPath();
    std::strcpy(address.sun_path, path.c_str());
    const std::string message = encodeLaunchArgumentsMessage(arguments);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(descriptor, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

TEST(SingleInstanceTest, TheRuntimeFolderIsMadePrivateAndAForeignOneIsRefused)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    ::chmod(folder.c_str(), 0755);
    EXPECT_THROW(ensurePrivateRuntimeFolder(folder), error_handling::TracedError);

    const std::string link = (root / "link").string();
    std::filesystem::create_directory_symlink(folder, link);
    ::chmod(folder.c_str(), 0700);
    EXPECT_THROW(ensurePrivateRuntimeFolder(link), error_handling::TracedError);
}

TEST(SingleInstanceTest, OnlyOneProcessOfManyStartingTogetherTakesTheLock)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    constexpr int starts = 6;
    // The parent opens `go` for all children at once, reads one report per child from `done` and
    // then lets them end by closing `release`; every holder keeps its lock until then.
    int go[2] = {-1, -1};
    int done[2] = {-1, -1};
    int release[2] = {-1, -1};
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int index = 0; index < starts; ++index) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            ::close(done[0]);
            ::close(release[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 0) {
                ::_exit(3);
            }
            InstanceLock lock(folder);
            const bool took = lock.tryAcquire();
            const char report = took ? 1 : 0;
            if (::write(done[1], &report, 1) != 1) {
                ::_exit(3);
            }
            while (::read(release[0], &byte, 1) > 0) {
            }
            ::_exit(took ? 1 : 0);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(done[1]);
    ::close(release[0]);
    ::close(go[1]);
    int reports = 0;
    char report = 0;
    while (reports < starts && ::read(done[0], &report, 1) == 1) {
        ++reports;
    }
    ::close(release[1]);
    ::close(done[0]);
    EXPECT_EQ(reports, starts);
    int holders = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 3);
        holders += WEXITSTATUS(status);
    }
    EXPECT_EQ(holders, 1);
}

TEST(SingleInstanceTest, TheLockNamesItsHolderAndIsFreeAgainAfterRelease)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    InstanceLock first(folder);
    InstanceLock second(folder);
    EXPECT_FALSE(isOtherInstanceRunning(first));
    EXPECT_TRUE(first.held());
    const service_library::LogCapture log;
    EXPECT_TRUE(isOtherInstanceRunning(second));
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holderProcessId().valueOr(0), ::getpid());
    EXPECT_TRUE(log.contains("Found second instance with pid " + std::to_string(::getpid()) + " at location /"));
    first.release();
    EXPECT_FALSE(isOtherInstanceRunning(second));
    EXPECT_TRUE(second.held());
}

// Two login sessions of one user have two runtime folders but one data folder: its lock finds the
// running instance, names it, and points the hand-over at the holder's own runtime folder.
TEST(SingleInstanceTest, TheDataFolderLockFindsAnInstanceOfAnotherRuntimeFolder)
{
    const test_support::TemporaryDirectory root;
    const std::string data = (root / "data" / "Tolvan").string();
    const std::string firstSession = (root / "first").string();
    const std::string secondSession = (root / "second").string();
    InstanceLock first(firstSession, data);
    EXPECT_FALSE(isOtherInstanceRunning(first));
    ASSERT_TRUE(first.held());

    InstanceLock second(secondSession, data);
    EXPECT_TRUE(isOtherInstanceRunning(second));
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.holderProcessId().valueOr(0), ::getpid());
    EXPECT_EQ(second.handOverFolder(), firstSession);
    // The second session's runtime lock was given back.
    InstanceLock elsewhere(secondSession, (root / "other-data").string());
    EXPECT_TRUE(elsewhere.tryAcquire());
    elsewhere.release();

    // A holder's runtime folder that is not private to this user is not trusted with arguments:
    // nothing is handed over.
    ASSERT_EQ(::chmod(firstSession.c_str(), 0755), 0);
    EXPECT_EQ(second.handOverFolder(), "");
    ASSERT_EQ(::chmod(firstSession.c_str(), 0700), 0);

    first.release();
    EXPECT_FALSE(isOtherInstanceRunning(second));
    EXPECT_TRUE(second.held());
}

struct SingleInstanceWaitCase {
    int pollsWhileRunning;
    bool timesOut;
    int expectedPauses;
};

TEST(SingleInstanceTest, TheWaitEndsWithTheHolderOrAfterThirtySeconds)
{
    const std::vector<SingleInstanceWaitCase> cases = {
        {0, false, 0},
        {290, false, 290},
        {299, false, 299},
        {100000, true, 300},
    };
    for (const auto& row : cases) {
        test_support::ManualSteadyClock clock;
        int polls = 0;
        int pauses = 0;
        const auto running = [&] { return polls++ < row.pollsWhileRunning; };
        const auto pause = [&](std::chrono::milliseconds interval) {
            EXPECT_EQ(interval, 100ms);
            ++pauses;
            clock.advance(interval);
        };
        if (row.timesOut) {
            EXPECT_THROW(waitUntilOtherInstanceCloses(running, clock, pause), fundamentals::TimeoutError);
        } else {
            EXPECT_NO_THROW(waitUntilOtherInstanceCloses(running, clock, pause));
        }
        EXPECT_EQ(pauses, row.expectedPauses) << row.pollsWhileRunning;
    }
}

TEST(SingleInstanceTest, SecretsAreMaskedInArgumentTexts)
{
    EXPECT_EQ(maskedArgumentsText({}), "");
    EXPECT_EQ(maskedArgumentsText({"--command=launch", "--gameId=1"}), "--command=launch, --gameId=1");
    const std::string masked = maskedArgumentsText(
        {"--loginUser=ABCDEFGHIJ", "--branchPassword=hunter22", "--mailRuAuthCode", "QWERTYUIOP", "plain"});
    for (const std::string secret : {"ABCDEFGHIJ", "hunter22", "QWERTYUIOP"}) {
        EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
    }
    EXPECT_NE(masked.find("--loginUser=AB"), std::string::npos) << masked;
    EXPECT_NE(masked.find(", plain"), std::string::npos) << masked;
}

struct SingleInstanceServer {
    explicit SingleInstanceServer(const std::string& folder)
        : server(folder, [this](const std::vector<std::string>& arguments) {
              const std::lock_guard guard(mutex);
              received.push_back(arguments);
              // A list that asks for it is refused, with the rest of it as the reason.
              if (arguments.size() > 1 && arguments[1] == "--refuse") {
                  std::string reason;
                  for (std::size_t index = 2; index < arguments.size(); ++index) {
                      reason += arguments[index];
                  }
                  return LaunchArgumentsReply::refused(reason);
              }
              return LaunchArgumentsReply{CommandDecision::taken({})};
          })
    {
    }

    std::vector<std::vector<std::string>> taken()
    {
        const std::lock_guard guard(mutex);
        return received;
    }

    std::mutex mutex;
    std::vector<std::vector<std::string>> received;
    LaunchArgumentsServer server;
};

TEST(SingleInstanceTest, TheServerDeliversWholeListsAndRemovesOnlyItsOwnSocket)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    // A socket file left by an earlier holder is replaced.
    {
        SingleInstanceServer stale(folder);
        ASSERT_TRUE(stale.server.start());
        const std::string path = stale.server.socketPath();
        const std::string kept = path + ".kept";
        ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
        stale.server.stop();
        ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);
    }
    SingleInstanceServer instance(folder);
    ASSERT_TRUE(instance.server.start());
    const std::vector<std::string> arguments = {"/opt/tolvan-client", "--command=launch", "", "a b",
                                                std::string(70000, 'x')};
    EXPECT_EQ(handArgumentsOver(folder, arguments, 5s).outcome, HandOffResult::Outcome::Accepted);
    EXPECT_EQ(handArgumentsOver(folder, {}, 5s).outcome, HandOffResult::Outcome::Accepted);
    EXPECT_EQ(instance.taken(), (std::vector<std::vector<std::string>>{arguments, {}}));

    // Another file in the socket's place outlives the server.
    const std::string path = instance.server.socketPath();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    {
        std::ofstream(path) << "not ours";
    }
    instance.server.stop();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(SingleInstanceTest, AFailedBindIsAnErrorLine)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    SingleInstanceServer instance(folder);
    std::filesystem::create_directory(instance.server.socketPath());
    const service_library::LogCapture log;
    EXPECT_FALSE(instance.server.start());
    EXPECT_EQ(log.count("Cannot serve launch arguments: binding "), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(instance.server.socketPath()));
    EXPECT_TRUE(handArgumentsOver(folder, {"x"}, 5s).failed());
}

TEST(SingleInstanceTest, AnInstanceThatDoesNotAnswerFailsTheHandOffWithinTheBound)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    // A listener that never accepts: the connection is queued, no answer comes.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "/" + std::string(launchArgumentsSocketName);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const auto failure = handArgumentsOver(folder, {"tolvan-client"}, 200ms);
    ASSERT_TRUE(failure.failed());
    EXPECT_EQ(failure.reason, "the running instance did not answer in time; the command is not carried out");
    ::close(listener);
    EXPECT_TRUE(handArgumentsOver(folder, {"tolvan-client"}, 200ms).failed());
}

// A start that gave up before the running instance read its arguments (the instance was stopped
// or busy) was told that they were not handed over: the instance drops them when it comes to them.
TEST(SingleInstanceTest, ArgumentsWhoseSenderHasGoneAreDroppedUnhandled)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstancePrivateFolder(root);
    // The last argument of each list the handler got.
    std::vector<std::string> handled;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t holding = 0;
    bool released = false;
    LaunchArgumentsServer server(folder, [&](const std::vector<std::string>& arguments) {
        std::unique_lock lock(mutex);
        handled.push_back(arguments.back());
        if (arguments.back() == "--hold") {
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&released] { return released; });
        }
        return LaunchArgumentsReply{CommandDecision::taken({})};
    });
    ASSERT_TRUE(server.start());
    // Every connection thread holds a command, and the next is answered on the serving thread
    // itself: nothing more is read until they are released.
    constexpr std::size_t holds = 9;
    std::vector<std::thread> senders;
    for (std::size_t index = 0; index < holds; ++index) {
        senders.emplace_back([&folder] { handArgumentsOver(folder, {"tolvan-client", "--hold"}, 60s, 60s); });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&holding] { return holding == holds; }));
    }
    // A sender that writes its list and goes before the instance reads it.
    const int gone = sentArgumentList(server, {"tolvan-client", "--gone"});
    ASSERT_GE(gone, 0);
    ::close(gone);
    const service_library::LogCapture log;
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(handArgumentsOver(folder, {"tolvan-client", "--after"}, 60s, 60s).outcome,
              HandOffResult::Outcome::Accepted);
    server.stop();
    EXPECT_EQ(std::count(handled.begin(), handled.end(), "--gone"), 0) << testing::PrintToString(handled);
    EXPECT_EQ(std::count(handled.begin(), handled.end(), "--after"), 1);
    EXPECT_EQ(log.count("that handed arguments over is gone; its arguments are dropped."), 1u);
}

// A sender that shuts only its sending side once its list is written still reads: it waits for the
// decision, so its command is carried out once and its answer reaches it.
TEST(SingleInstanceTest, ASenderThatOnlyEndedItsWritingStillGetsItsDecision)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstancePrivateFolder(root);
    std::mutex mutex;
    std::vector<std::string> handled;
    LaunchArgumentsServer server(folder, [&](const std::vector<std::string>& arguments) {
        const std::lock_guard lock(mutex);
        handled.push_back(arguments.back());
        return LaunchArgumentsReply::refused("refused on purpose");
    });
    ASSERT_TRUE(server.start());
    const int sender = sentArgumentList(server, {"tolvan-client", "--halfClosed"});
    ASSERT_GE(sender, 0);
    ASSERT_EQ(::shutdown(sender, SHUT_WR), 0);
    char acknowledgement = 0;
    ASSERT_EQ(::recv(sender, &acknowledgement, 1, 0), 1);
    const HandOffResult result = readLaunchArgumentsReply(sender);
    ::close(sender);
    server.stop();
    EXPECT_EQ(result.outcome, HandOffResult::Outcome::Refused) << result.reason;
    EXPECT_EQ(result.reason, "refused on purpose");
    EXPECT_EQ(handled, std::vector<std::string>{"--halfClosed"});
}

TEST(SingleInstanceTest, APeerOfAnotherUserIsRefused)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "Switching a child to uid 65534 needs root; this test runs as uid " << ::getuid() << ".";
    }
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    SingleInstanceServer instance(folder);
    ASSERT_TRUE(instance.server.start());
    // Open the path to everyone, so only the peer check stands between the other user and us.
    ::chmod(root.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(instance.server.socketPath().c_str(), 0666);
    const service_library::LogCapture log;

    // The child of a process with threads may only make system calls (another thread may have held
    // the allocator's lock at the fork): everything it sends is made before.
    const std::string message = encodeLaunchArgumentsMessage({"tolvan-client", "--command=shutdown"});
    const sockaddr_un address = singleInstanceTestAddress(instance.server.socketPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (descriptor < 0 ||
            ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::_exit(11);
        }
        // A refusal is a close before any answer; a write into the closed connection is part of it.
        ::signal(SIGPIPE, SIG_IGN);
        for (std::size_t written = 0; written < message.size();) {
            const ssize_t count = ::write(descriptor, message.data() + written, message.size() - written);
            if (count <= 0) {
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        char answer = 0;
        // 0: the connection was closed without an answer; 1: it was answered.
        ::_exit(::read(descriptor, &answer, 1) > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(instance.taken().empty());
    EXPECT_TRUE(log.contains("Refused process " + std::to_string(child) + " of user " +
                             operating_system::describeUser(65534) + " on the launch-argument socket"));

    // A program of yet another user that tries again and again is closed unanswered each time, and
    // counted: one more line for that user, not one per attempt.
    if (!test_support::otherLocalUserAvailable()) {
        return;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(test_support::probeAsOtherUser(test_support::OtherUserProbeKind::UnixSocket,
                                                 instance.server.socketPath(), message),
                  "closed");
    }
    EXPECT_TRUE(instance.taken().empty());
    EXPECT_EQ(log.count("on the launch-argument socket"), 2U);
}

// Two starts at once: the one that took the lock serves its socket a moment later, and the other's
// hand-over waits for it within its bound instead of failing at once.
TEST(SingleInstanceTest, AHandOverWaitsForAHolderThatServesItsSocketAMomentLater)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstancePrivateFolder(root);
    const service_library::LogCapture log;
    HandOffResult result;
    std::thread sender([&] { result = handArgumentsOver(folder, {"tolvan-client", "--late"}, 60s); });
    for (int look = 0; look < 6000 && !log.contains("does not serve"); ++look) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(log.contains("does not serve")) << (sender.join(), result.reason);
    SingleInstanceServer instance(folder);
    ASSERT_TRUE(instance.server.start());
    sender.join();
    EXPECT_EQ(result.outcome, HandOffResult::Outcome::Accepted) << result.reason;
    EXPECT_EQ(instance.taken(), (std::vector<std::vector<std::string>>{{"tolvan-client", "--late"}}));
}

// Two starts at once without a fixed runtime folder: the one that took the data folder's lock names
// its folder of its own a moment later (what an earlier holder wrote is gone by then), and the other
// waits for the name instead of handing nothing over.
TEST(SingleInstanceTest, AHandOverWaitsForTheHolderToNameItsFolder)
{
    const test_support::TemporaryDirectory root;
    const std::string data = (root / "data").string();
    std::filesystem::create_directories(data);
    const std::string dataLock = data + "/" + std::string(instanceLockFileName);
    const std::string holderFolder = singleInstancePrivateFolder(root);
    // The holder has just taken the lock: the file is empty.
    const int holder = ::open(dataLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    InstanceLock second((root / "second").string(), data);
    ASSERT_FALSE(second.tryAcquire());
    EXPECT_EQ(second.handOverFolder(), "");
    const service_library::LogCapture log;
    std::string found;
    std::thread waiting([&] { found = second.handOverFolderWithin(60s); });
    for (int look = 0; look < 6000 && !log.contains("has not named its runtime folder yet"); ++look) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(log.contains("has not named its runtime folder yet"));
    const std::string text = std::to_string(::getpid()) + "\n" + holderFolder;
    ASSERT_EQ(::pwrite(holder, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    waiting.join();
    EXPECT_EQ(found, holderFolder);
    ::close(holder);
}

// A socket at the path that another user serves (the folder swapped on its way, or put there) is
// handed nothing: the arguments may hold a token.
TEST(SingleInstanceTest, AListenerOfAnotherUserIsSentNothing)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "Switching a child to uid 65534 needs root; this test runs as uid " << ::getuid() << ".";
    }
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    // Open for the other user to bind in; the check of the folder is not what is tried here.
    ::chmod(root.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0777);
    const sockaddr_un address = singleInstanceTestAddress(folder + "/" + std::string(launchArgumentsSocketName));
    int report[2] = {-1, -1};
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // System calls only (see above): the listener reports it listens, then how many bytes it got.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 4) != 0) {
            ::_exit(11);
        }
        std::uint32_t got = 0;
        if (::write(report[1], &got, 1) != 1) {
            ::_exit(12);
        }
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        for (ssize_t count = 0; connection >= 0 && (count = ::read(connection, buffer, sizeof(buffer))) > 0;) {
            got += static_cast<std::uint32_t>(count);
        }
        ::_exit(::write(report[1], &got, sizeof(got)) == sizeof(got) ? 0 : 13);
    }
    ::close(report[1]);
    char listening = 1;
    ASSERT_EQ(::read(report[0], &listening, 1), 1);
    const auto result = handArgumentsOver(folder, {"tolvan-client", "--loginUser=Zq7vQx3Wm9Kp"}, 5s);
    std::uint32_t got = 0;
    EXPECT_EQ(::read(report[0], &got, sizeof(got)), static_cast<ssize_t>(sizeof(got)));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(result.failed());
    EXPECT_NE(result.reason.find("served by a process of another user"), std::string::npos) << result.reason;
}

TEST(SingleInstanceTest, ARefusalReachesTheSenderWithItsReasonEscaped)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    SingleInstanceServer instance(folder);
    ASSERT_TRUE(instance.server.start());
    const auto refused =
        handArgumentsOver(folder, {"tolvan-client", "--refuse", "Harbour Lights is already installed"}, 5s);
    EXPECT_EQ(refused.outcome, HandOffResult::Outcome::Refused);
    EXPECT_EQ(refused.reason, "Harbour Lights is already installed");
    const auto forged = handArgumentsOver(folder, {"tolvan-client", "--refuse", "a\n[Error] b"}, 5s);
    EXPECT_EQ(forged.reason, "a\\n[Error] b");
    const auto longest = handArgumentsOver(folder, {"tolvan-client", "--refuse", std::string(10000, 'r')}, 5s);
    EXPECT_EQ(longest.outcome, HandOffResult::Outcome::Refused);
    EXPECT_EQ(longest.reason, std::string(4096, 'r'));
}

// A command whose decision takes longer than the taking (an install that stores its job while
// another program holds the job list) is answered with its decision, and another start meanwhile
// is answered at once, not after it.
TEST(SingleInstanceTest, ASlowDecisionReachesItsSenderWithoutHoldingTheNextStart)
{
    const test_support::TemporaryDirectory root;
    const std::string folder = singleInstanceTestFolder(root);
    ensurePrivateRuntimeFolder(folder);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    LaunchArgumentsServer server(folder, [&](const std::vector<std::string>& arguments) {
        if (arguments.size() > 1 && arguments[1] == "--slow") {
            std::unique_lock lock(mutex);
            // Until the next start was answered, and longer than the sender's request time-out
            // below, with a wide margin: the time itself is what the sender must outlast.
            changed.wait(lock, [&released] { return released; });
            const auto end = std::chrono::steady_clock::now() + 800ms;
            changed.wait_until(lock, end, [&end] { return std::chrono::steady_clock::now() >= end; });
            return LaunchArgumentsReply{CommandDecision::taken("decided")};
        }
        return LaunchArgumentsReply{CommandDecision::taken({})};
    });
    ASSERT_TRUE(server.start());
    HandOffResult slow;
    std::thread sender([&] { slow = handArgumentsOver(folder, {"tolvan-client", "--slow"}, 200ms, 60s); });
    const auto next = handArgumentsOver(folder, {"tolvan-client"}, 5s);
    EXPECT_EQ(next.outcome, HandOffResult::Outcome::Accepted) << next.reason;
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    sender.join();
    EXPECT_EQ(slow.outcome, HandOffResult::Outcome::Accepted) << slow.reason;
    EXPECT_EQ(slow.reason, "decided");
}

struct ReplyRow {
    std::string name;
    // What the instance sends after taking the message; with `keepOpen` it then sends nothing more
    // and keeps the connection open.
    std::string bytes;
    bool keepOpen;
    HandOffResult::Outcome outcome;
    std::string reason;
};

class LaunchArgumentsReplyTest : public testing::TestWithParam<ReplyRow> {};

// Instances of other versions, or broken ones, answer in ways of their own.
TEST_P(LaunchArgumentsReplyTest, TheSenderTellsTheAnswerOfAnyInstance)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const timeval shortWait{0, 200000};
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof(shortWait));
    const std::string& bytes = GetParam().bytes;
    ASSERT_EQ(::send(ends[1], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    if (!GetParam().keepOpen) {
        ::close(ends[1]);
    }
    const auto result = readLaunchArgumentsReply(ends[0]);
    EXPECT_EQ(result.outcome, GetParam().outcome);
    EXPECT_EQ(result.reason, GetParam().reason);
    ::close(ends[0]);
    if (GetParam().keepOpen) {
        ::close(ends[1]);
    }
}

std::string replyWithText(char status, std::uint32_t size, const std::string& text)
{
    return std::string(1, status) + std::string(reinterpret_cast<const char*>(&size), sizeof(size)) + text;
}

std::string replyRefusal(std::uint32_t size, const std::string& reason)
{
    return replyWithText('\3', size, reason);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LaunchArgumentsReplyTest,
    testing::Values(
        ReplyRow{"NoneAfterTheAcknowledgement", "", false, HandOffResult::Outcome::Failed,
                 "the running client ended before it decided the command"},
        ReplyRow{"Accepted", "\2", false, HandOffResult::Outcome::Accepted, ""},
        ReplyRow{"Refused", replyRefusal(3, "why"), false, HandOffResult::Outcome::Refused, "why"},
        ReplyRow{"RefusedWithoutReason", replyRefusal(0, ""), false, HandOffResult::Outcome::Refused, ""},
        ReplyRow{"AcceptedWithWhatBecomesOfIt", replyWithText('\4', 6, "stored"), false,
                 HandOffResult::Outcome::Accepted, "stored"},
        ReplyRow{"Joined", replyWithText('\5', 6, "joined"), false, HandOffResult::Outcome::Joined, "joined"},
        ReplyRow{"FailedWhileTaken", replyWithText('\6', 6, "locked"), false, HandOffResult::Outcome::CommandFailed,
                 "locked"},
        ReplyRow{"DecisionCutShort", replyWithText('\6', 10, "lock"), false, HandOffResult::Outcome::Failed,
                 "the answer of the running instance broke off: Connection reset by peer"},
        ReplyRow{"Undecided", replyWithText('\7', 4, "slow"), false, HandOffResult::Outcome::Undecided, "slow"},
        ReplyRow{"Silent", "", true, HandOffResult::Outcome::Undecided,
                 "the running instance took the arguments but did not decide in time; it may still "
                 "carry the command out"},
        ReplyRow{"ReasonCutShort", replyRefusal(10, "why"), false, HandOffResult::Outcome::Failed,
                 "the answer of the running instance broke off: Connection reset by peer"},
        ReplyRow{"ReasonTooLong", replyRefusal(5000, "x"), false, HandOffResult::Outcome::Failed,
                 "the running instance gave no valid answer"},
        ReplyRow{"UnknownStatus", "\x09", false, HandOffResult::Outcome::Failed,
                 "the running instance gave no valid answer"}),
    [](const testing::TestParamInfo<ReplyRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvan::client_application
