#include "service_message_interchange/internals/CommServiceConnection.h"
#include "service_message_interchange/CommProtocolWriter.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include "authentication/UserOnlineState.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/CommServiceController.h"
#include "service_library/LogCapture.h"
#include "service_library/internals/ProcFileSystem.h"
#include "test_support/CommServiceProgram.h"
#include "test_support/FileContents.h"
#include "test_support/HexBytes.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/socket.h>

#include <netinet/in.h>

#include <arpa/inet.h>

#include <qov_pb.pb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvan::service_message_interchange::internals {
namespace {

using namespace std::chrono_literals;
using qov::protocols::pb::Header;
constexpr std::chrono::minutes connectionTimeout(1);

// The user's sign-in as the test switches it.
class SwitchedOnlineState : public authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return loggedIn; }
    bool isUserLoggedInAndOnline() override { return loggedIn; }
    bool isOffline() override { return false; }

    std::atomic<bool> loggedIn{true};
};

// What the connection signalled, from whichever thread it did.
struct ConnectionEvents {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::pair<std::uint32_t, std::string>> failed;
    std::vector<std::pair<std::uint32_t, std::string>> succeeded;
    std::vector<std::string> errors;
    std::vector<std::uint32_t> notifications;

    void add(const std::function<void()>& change)
    {
        {
            const std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, connectionTimeout, condition);
    }
    std::size_t count(const std::string& event)
    {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
};

class CommServiceConnectionTest : public ::testing::Test {
protected:
    // The service's controller: the stand-in in this process unless another is given.
    std::unique_ptr<CommServiceConnection>
    makeConnection(std::uint16_t port, unsigned attempts = 3, std::chrono::milliseconds interval = 10ms,
                   std::unique_ptr<service_library::ServiceController> controller = nullptr)
    {
        if (!controller) {
            controller = std::make_unique<test_support::InProcessCommServiceController>();
        }
        auto connection = std::make_unique<CommServiceConnection>(
            std::make_unique<CommServiceLauncher>(std::move(controller)), m_online, port, interval,
            static_cast<std::uint8_t>(attempts), m_clock);
        CommServiceConnection* link = connection.get();
        QObject::connect(link, &CommServiceConnection::connected,
                         [this] { m_events.add([this] { m_events.events.push_back("connected"); }); });
        QObject::connect(link, &CommServiceConnection::disconnected,
                         [this] { m_events.add([this] { m_events.events.push_back("disconnected"); }); });
        QObject::connect(link, &CommServiceConnection::connectingFailed,
                         [this](const error_handling::TracedError& error) {
                             m_events.add([&] { m_events.errors.push_back(error.message()); });
                         });
        QObject::connect(link, &CommServiceConnection::requestFailed,
                         [this](std::uint32_t oseq, const std::string& name) {
                             m_events.add([&] { m_events.failed.emplace_back(oseq, name); });
                         });
        QObject::connect(link, &CommServiceConnection::requestSucceeded,
                         [this](std::uint32_t oseq, const std::string& name) {
                             m_events.add([&] { m_events.succeeded.emplace_back(oseq, name); });
                         });
        QObject::connect(link, &CommServiceConnection::messageReceived, [this](const Header& header, std::string) {
            m_events.add([&] { m_events.notifications.push_back(header.type()); });
        });
        return connection;
    }

    // A request of the storage abort, written on the link's socket under the number given.
    static std::uint32_t queueAbort(CommServiceConnection& connection, const std::string& name, std::uint8_t attempts,
                                    std::chrono::milliseconds timeout = 0ms)
    {
        return connection.queueGenericMessage(
            name,
            [&connection](std::uint32_t oseq) {
                return CommProtocolWriter(connection.outlet()).sendAbortStorageSynchronizationRequest(oseq, "c");
            },
            [](const Header& header, const std::string&) {
                return header.code() == Header::OK || header.code() == Header::ACCEPTED;
            },
            timeout, attempts);
    }

    SwitchedOnlineState m_online;
    test_support::ManualSteadyClock m_clock;
    ConnectionEvents m_events;
};

TEST_F(CommServiceConnectionTest, NothingIsScheduledWithoutALinkASignedInUserOrWhileStopping)
{
    test_support::LocalServiceStandIn standIn;
    auto connection = makeConnection(standIn.port());
    {
        const service_library::LogCapture capture;
        EXPECT_EQ(queueAbort(*connection, "M", 1), 0U);
        EXPECT_TRUE(capture.contains("No connection to Communication Service. Message 'M' will not be scheduled."));
    }
    connection->start();
    ASSERT_TRUE(connection->isConnected());
    m_online.loggedIn = false;
    {
        const service_library::LogCapture capture;
        EXPECT_EQ(queueAbort(*connection, "M", 1), 0U);
        EXPECT_TRUE(capture.contains("User is logged out. Message 'M' will not be scheduled."));
    }
    m_online.loggedIn = true;
    connection->stop(false);
    const service_library::LogCapture capture;
    EXPECT_EQ(queueAbort(*connection, "M", 1), 0U);
    EXPECT_TRUE(capture.contains("The connection is stopping. Message 'M' will not be scheduled."));
    EXPECT_TRUE(standIn.received().empty());
    const std::lock_guard lock(m_events.mutex);
    EXPECT_TRUE(m_events.failed.empty()) << "a refused message is never signalled";
}

TEST_F(CommServiceConnectionTest, ARequestWithoutAnswersIsSentAgainUnderNewNumbersAndThenFails)
{
    test_support::LocalServiceStandIn standIn;
    standIn.setAnswer(1, 56, {.drop = true});
    auto connection = makeConnection(standIn.port());
    connection->start();
    const service_library::LogCapture capture;
    const std::uint32_t oseq = queueAbort(*connection, "M", 2, 50ms);
    ASSERT_NE(oseq, 0U);
    // The stand-in may read a frame before the link has registered it for its time-out: the clock
    // moves on until the next frame (or the failure) shows the time-out was taken.
    const auto passTimeOutUntil = [&](const std::function<bool()>& reached) {
        const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            m_clock.advance(50ms);
            connection->clearTimedOutRequests();
            if (reached()) {
                return true;
            }
        }
        return false;
    };
    std::set<std::uint32_t> numbers;
    std::uint32_t last = 0;
    auto frame = standIn.waitForFrame(1, 56, connectionTimeout);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.oseq, oseq);
    numbers.insert(last = frame->header.oseq.value_or(0));
    for (int resend = 1; resend <= 2; ++resend) {
        ASSERT_TRUE(passTimeOutUntil([&] {
            frame = standIn.waitForFrame(1, 56, 10ms);
            return frame.has_value();
        })) << "resend "
            << resend;
        numbers.insert(last = frame->header.oseq.value_or(0));
    }
    ASSERT_TRUE(passTimeOutUntil([this] {
        const std::lock_guard lock(m_events.mutex);
        return !m_events.failed.empty();
    }));
    EXPECT_EQ(numbers.size(), 3U);
    EXPECT_TRUE(
        capture.contains(fmt::format("Request M [original oseq: {}; last attempt's oseq: {}] failed!", oseq, last)));
    connection->clearTimedOutRequests();
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.failed, (std::vector<std::pair<std::uint32_t, std::string>>{{oseq, "M"}}));
    EXPECT_TRUE(m_events.succeeded.empty());
}

TEST_F(CommServiceConnectionTest, ARefusedAnswerIsResentAtOnce)
{
    test_support::LocalServiceStandIn standIn;
    standIn.setAnswer(1, 56, {.code = 400});
    auto connection = makeConnection(standIn.port());
    connection->start();
    const service_library::LogCapture capture;
    const std::uint32_t oseq = queueAbort(*connection, "M", 2, 60s);
    // No time passes on the link's clock: only the refusals bring the resends.
    std::vector<std::uint32_t> numbers;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto frame = standIn.waitForFrame(1, 56, connectionTimeout);
        ASSERT_TRUE(frame) << "attempt " << attempt;
        numbers.push_back(frame->header.oseq.value_or(0));
    }
    ASSERT_TRUE(m_events.waitFor([this] { return !m_events.failed.empty(); }));
    EXPECT_EQ(numbers.front(), oseq);
    EXPECT_TRUE(capture.contains(fmt::format(
        "Queuing request M [original oseq: {}; previous oseq: {}] to be resent. Attempts left: 2.", oseq, oseq)));
    EXPECT_TRUE(capture.contains(fmt::format(
        "Queuing request M [original oseq: {}; previous oseq: {}] to be resent. Attempts left: 1.", oseq, numbers[1])));
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.failed, (std::vector<std::pair<std::uint32_t, std::string>>{{oseq, "M"}}));
    EXPECT_TRUE(m_events.succeeded.empty());
}

TEST_F(CommServiceConnectionTest, TheLinkComesBackAfterTheServiceClosedItAndGivesUpWhenItStaysDown)
{
    auto standIn = std::make_unique<test_support::LocalServiceStandIn>();
    const std::uint16_t port = standIn->port();
    auto connection = makeConnection(port, 3, 10ms);
    connection->start();
    ASSERT_TRUE(standIn->waitForConnection(connectionTimeout));
    {
        const service_library::LogCapture capture;
        standIn->closeConnection();
        ASSERT_TRUE(m_events.waitFor([this] { return m_events.count("connected") == 2; }));
        EXPECT_TRUE(capture.contains("Reconnected to Communication Service successfully!"));
        EXPECT_TRUE(standIn->waitForConnection(connectionTimeout, 2));
    }
    {
        const std::lock_guard lock(m_events.mutex);
        EXPECT_EQ(m_events.events, (std::vector<std::string>{"connected", "disconnected", "connected"}));
    }
    const std::uint32_t oseq = queueAbort(*connection, "after", 1, 60s);
    ASSERT_TRUE(m_events.waitFor([this] { return !m_events.succeeded.empty(); }));
    EXPECT_EQ(m_events.succeeded.front().first, oseq);

    standIn.reset();
    // The freed port stays taken by a socket that does not listen, so a listener of another test
    // running beside this one cannot take it and answer the reconnection.
    const int reserved = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(reserved, 0);
    const int reuse = 1;
    ::setsockopt(reserved, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(reserved, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const bool gaveUp = m_events.waitFor([this] { return !m_events.errors.empty(); });
    ::close(reserved);
    ASSERT_TRUE(gaveUp);
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.errors.front(),
              "Failed to reconnect to Communication Service after 3 attempts with reconnect interval 10ms.");
}

TEST_F(CommServiceConnectionTest, AReconnectionInProgressIsNotStartedTwice)
{
    auto standIn = std::make_unique<test_support::LocalServiceStandIn>();
    // After the first failed attempt the reconnection waits an hour, unless the link stops.
    auto connection = makeConnection(standIn->port(), 5, std::chrono::hours(1));
    connection->start();
    ASSERT_TRUE(standIn->waitForConnection(connectionTimeout));
    standIn.reset();
    ASSERT_TRUE(m_events.waitFor([this] { return m_events.count("disconnected") == 1; }));
    const service_library::LogCapture capture;
    connection->startReconnectThread();
    EXPECT_TRUE(capture.contains("Reconnecting to Communication Service is already in progress."));
    connection->stop(false);
    connection.reset();
    const std::lock_guard lock(m_events.mutex);
    EXPECT_TRUE(m_events.errors.empty()) << "a stopped reconnection is no failure";
}

TEST_F(CommServiceConnectionTest, StoppingDiscardsOrWritesThePendingMessagesAndFailsTheRequestsInFlight)
{
    test_support::LocalServiceStandIn standIn;
    standIn.setAnswer(1, 56, {.drop = true});
    auto connection = makeConnection(standIn.port());
    connection->start();
    // The first write fails, so both stay queued behind it.
    std::atomic<bool> writable{false};
    const auto queueHeld = [&](const std::string& name) {
        return connection->queueGenericMessage(
            name,
            [&writable, &connection, name](std::uint32_t) {
                return writable.load() &&
                       CommProtocolWriter(connection->outlet()).sendGameJoinRequestNotification(5, name, "x");
            },
            {}, 0ms, 0);
    };
    queueHeld("first");
    queueHeld("second");
    {
        const service_library::LogCapture capture;
        connection->stop(true);
        EXPECT_TRUE(capture.contains("Discarding 2 pending messages because Communication Service will be killed."));
    }
    EXPECT_TRUE(standIn.received().empty());

    connection->start();
    ASSERT_TRUE(connection->isConnected());
    const std::uint32_t inFlight = queueAbort(*connection, "inFlight", 3, 60s);
    ASSERT_TRUE(standIn.waitForFrame(1, 56, connectionTimeout));
    queueHeld("first");
    queueHeld("second");
    writable = true;
    connection->stop(false);
    ASSERT_EQ(standIn.received().size(), 3U);
    EXPECT_EQ(standIn.received()[1].header.type, 62U);
    EXPECT_EQ(standIn.received()[2].header.type, 62U);
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.failed, (std::vector<std::pair<std::uint32_t, std::string>>{{inFlight, "inFlight"}}));
    EXPECT_EQ(m_events.events.back(), "disconnected");
}

TEST_F(CommServiceConnectionTest, ABrokenHeaderIsLoggedAndTheNextFrameIsTaken)
{
    test_support::LocalServiceStandIn standIn;
    auto connection = makeConnection(standIn.port());
    connection->start();
    ASSERT_TRUE(standIn.waitForConnection(connectionTimeout));
    const service_library::LogCapture capture;
    ASSERT_TRUE(standIn.sendRaw(test_support::bytesFromHex("00 02 08 01")));
    const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
    while (!capture.contains("Error reading message from Communication Service. Code: 3") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(capture.contains("Error reading message from Communication Service. Code: 3"));
    ASSERT_TRUE(standIn.sendNotification(1, 54, test_support::bytesFromHex("12 01 63")));
    ASSERT_TRUE(m_events.waitFor([this] { return !m_events.notifications.empty(); }));
    EXPECT_TRUE(connection->isConnected());
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.notifications, std::vector<std::uint32_t>{54});
}

std::string programExecutableName(pid_t pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
}

// The tests with the stand-in as the real program "TolvanCommunication", a child of the test.
using CommServiceProgramTest = CommServiceConnectionTest;

TEST_F(CommServiceProgramTest, TheLinkStartsTheProgramConnectsAndStartsItAgainAfterItDied)
{
    auto owned = std::make_unique<test_support::CommServiceProgramController>(TOLVAN_COMM_SERVICE_STANDIN_EXECUTABLE);
    test_support::CommServiceProgramController& program = *owned;
    auto connection = makeConnection(program.port(), 10, 10ms, std::move(owned));
    const auto succeeded = [this](std::vector<std::uint32_t> expected) {
        std::vector<std::uint32_t> numbers;
        for (const auto& [oseq, name] : m_events.succeeded) {
            numbers.push_back(oseq);
        }
        return numbers == expected;
    };
    const service_library::LogCapture capture;

    connection->start();
    ASSERT_TRUE(m_events.waitFor([this] { return m_events.count("connected") == 1; }));
    const pid_t first = program.pid();
    ASSERT_NE(first, 0);
    EXPECT_EQ(programExecutableName(first), "TolvanCommunication");
    const std::uint32_t oseq = queueAbort(*connection, "M", 1);
    ASSERT_NE(oseq, 0U);
    ASSERT_TRUE(m_events.waitFor([&] { return succeeded({oseq}); }));

    // A crash of the service: the link starts it again by itself and is served by the new one.
    program.kill();
    ASSERT_TRUE(m_events.waitFor([this] { return m_events.count("connected") == 2; }));
    EXPECT_EQ(m_events.events, (std::vector<std::string>{"connected", "disconnected", "connected"}));
    EXPECT_TRUE(capture.contains("Reconnected to Communication Service successfully!"));
    const pid_t second = program.pid();
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(programExecutableName(second), "TolvanCommunication");
    const std::uint32_t again = queueAbort(*connection, "M", 1);
    ASSERT_NE(again, 0U);
    ASSERT_TRUE(m_events.waitFor([&] { return succeeded({oseq, again}); }));

    connection->stop(true);
    EXPECT_EQ(program.pid(), 0) << "a stop that kills the service ends the program";
}

// The stand-in program started as the service process is: from the folder of redistributable
// packages, without arguments, running while the service's marker exists.
class CommServiceProcessTest : public ::testing::Test {
protected:
    CommServiceProcessTest()
    {
        std::filesystem::create_directories(std::filesystem::path(CommServiceLauncher::executablePath()).parent_path());
        std::filesystem::create_symlink(TOLVAN_COMM_SERVICE_STANDIN_EXECUTABLE, CommServiceLauncher::executablePath());
        const std::string marker = service_library::CommServiceController::markerPath();
        std::filesystem::create_directories(std::filesystem::path(marker).parent_path());
        test_support::writeFileContents(marker, "");
    }
    ~CommServiceProcessTest() override
    {
        std::error_code error;
        std::filesystem::remove(service_library::CommServiceController::markerPath(), error);
        std::filesystem::remove(CommServiceLauncher::executablePath(), error);
        // Without its marker the program ends by itself; the launcher's collector reaps it.
        EXPECT_TRUE(waitForState([] { return ownPrograms().empty(); }));
    }

    static bool waitForState(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // The running (not ended) children of this test named "TolvanCommunication".
    static std::vector<pid_t> ownPrograms()
    {
        namespace procfs = service_library::internals::proc_file_system;
        std::vector<pid_t> programs;
        for (const auto pid : procfs::listProcessIds()) {
            try {
                const auto status = procfs::readStatus(pid);
                if (status.parent.value() == ::getpid() && !status.isZombie() &&
                    std::filesystem::path(procfs::readExecutablePath(pid)).filename() == "TolvanCommunication") {
                    programs.push_back(pid.value());
                }
            } catch (const std::system_error&) {
                // Ended meanwhile.
            }
        }
        return programs;
    }

    // The port of the process's TCP socket listening on 127.0.0.1; 0 while it has none.
    static std::uint16_t listeningLoopbackPort(pid_t pid)
    {
        std::set<std::string> sockets;
        std::error_code error;
        const std::string folder = "/proc/" + std::to_string(pid);
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (target.rfind("socket:[", 0) == 0) {
                sockets.insert(target.substr(8, target.size() - 9));
            }
        }
        std::istringstream table(test_support::readFileContents(folder + "/net/tcp"));
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
            // 0A: listening; the address in the kernel's byte order, the port in hexadecimal.
            if (state == "0A" && local.rfind("0100007F:", 0) == 0 && sockets.count(inode) != 0) {
                return static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16));
            }
        }
        return 0;
    }
};

TEST_F(CommServiceProcessTest, AStartAsProcessRunsTheProgramWhichServesOnLoopback)
{
    CommServiceLauncher launcher(std::make_unique<test_support::InProcessCommServiceController>());
    const service_library::LogCapture capture;
    ASSERT_TRUE(launcher.startAsProcess());
    EXPECT_FALSE(capture.contains("does not exist"));
    std::vector<pid_t> programs;
    ASSERT_TRUE(waitForState([&] { return !(programs = ownPrograms()).empty(); }));
    ASSERT_EQ(programs.size(), 1U) << "one child, the program of the redistributables folder";
    const pid_t program = programs.front();
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(program) + "/cwd", error),
              std::filesystem::path(ApplicationEnvironment::GetGlobalRedistributablePackagePath()));

    std::uint16_t port = 0;
    ASSERT_TRUE(waitForState([&] { return (port = listeningLoopbackPort(program)) != 0; }));
    test_support::RawFrameClient client("127.0.0.1", port);
    client.write(
        prepareMessageToSend(1, 77, std::nullopt, 56, std::string("\x0A\x01\x63", 3), std::nullopt, "", nullptr));
    const auto answer = client.readFrame(connectionTimeout);
    ASSERT_TRUE(answer) << "the child answers a request of the link's own sort";
    EXPECT_EQ(answer->first.type, 57U);
    EXPECT_EQ(answer->first.rseq, 77U);
    EXPECT_EQ(ownPrograms(), programs);
}

TEST(CommServiceConfigurationTest, TheTwoMembersAreWrittenAndTheOthersKept)
{
    const test_support::TemporaryDirectory folder;
    {
        const service_library::LogCapture capture;
        setupCommServiceConfiguration("", "Global", "prod");
        EXPECT_TRUE(capture.contains("Path to communication configuration file is empty."));
    }
    const std::string path = (folder / "communication_config.json").string();
    setupCommServiceConfiguration(path, "Global", "prod");
    EXPECT_EQ(test_support::readFileContents(path), R"({"environmentType":"prod","region":"Global"})");
    test_support::writeFileContents(path, R"({"a":1})");
    setupCommServiceConfiguration(path, "Global", "prod");
    EXPECT_EQ(test_support::readFileContents(path), R"({"a":1,"environmentType":"prod","region":"Global"})");
    test_support::writeFileContents(path, "x{");
    const service_library::LogCapture capture;
    setupCommServiceConfiguration(path, "", "");
    EXPECT_TRUE(capture.contains("Unable to read JSON from file '" + path + "'. Recreating the file."));
    EXPECT_EQ(test_support::readFileContents(path), R"({"environmentType":"","region":""})");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

TEST(CommServiceLauncherTest, AMissingProgramIsNotStarted)
{
    auto controller = std::make_unique<test_support::InProcessCommServiceController>();
    auto* counts = controller.get();
    CommServiceLauncher launcher(std::move(controller));
    const service_library::LogCapture capture;
    EXPECT_FALSE(launcher.startAsProcess());
    EXPECT_TRUE(
        capture.contains("CommService executable '" + CommServiceLauncher::executablePath() + "' does not exist."));
    EXPECT_TRUE(launcher.startAsService());
    EXPECT_TRUE(launcher.isRunning());
    launcher.stop();
    EXPECT_EQ(counts->starts, 1);
    EXPECT_EQ(counts->stops, 1);
}

}  // namespace
}  // namespace tolvan::service_message_interchange::internals
