#include "service_message_interchange/tests/CommServiceConnectionFixture.h"
#include "test_support/BuiltPaths.h"

namespace tolvan::service_message_interchange::internals {
namespace {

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
    // Nothing was written: the stand-in read the connection to its end and found no frame.
    ASSERT_TRUE(standIn.waitForDisconnection(connectionTimeout));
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
    auto standIn = standInWithHeldPort();
    ASSERT_NE(standIn, nullptr);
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

    ASSERT_TRUE(endServiceUntilTheLinkGivesUp(standIn));
    const std::lock_guard lock(m_events.mutex);
    // The last attempt's reason goes with the give-up: the service's port refuses.
    EXPECT_EQ(m_events.errors.front(),
              "Failed to reconnect to Communication Service after 3 attempts with "
              "reconnect interval 10ms; the last attempt: Unable to establish socket connection: "
              "Connection refused");
}

TEST_F(CommServiceConnectionTest, AReconnectionInProgressIsNotStartedTwice)
{
    auto standIn = std::make_unique<test_support::LocalServiceStandIn>();
    // After the first failed attempt the reconnection waits an hour, unless the link stops.
    auto connection = makeConnection(standIn->port(), 5, std::chrono::hours(1));
    connection->start();
    ASSERT_TRUE(standIn->waitForConnection(connectionTimeout));
    {
        // The drop is said before its reconnection starts: the first failed attempt shows that it runs.
        const service_library::LogCapture attempts;
        standIn.reset();
        ASSERT_TRUE(m_events.waitFor([this] { return m_events.count("disconnected") == 1; }));
        const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
        while (!attempts.contains("Reconnect attempt failed (attempts left: 5)!") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(attempts.contains("Reconnect attempt failed (attempts left: 5)!"));
    }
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
    ASSERT_TRUE(standIn.waitForDisconnection(connectionTimeout));
    EXPECT_TRUE(standIn.received().empty());

    connection->start();
    ASSERT_TRUE(connection->isConnected());
    const std::uint32_t inFlight = queueAbort(*connection, "inFlight", 3, 60s);
    ASSERT_TRUE(standIn.waitForFrame(1, 56, connectionTimeout));
    queueHeld("first");
    queueHeld("second");
    writable = true;
    connection->stop(false);
    // The stop returns once the frames are written; the stand-in reads them on its own thread.
    const auto received = standIn.waitForReceived(3, connectionTimeout);
    ASSERT_EQ(received.size(), 3U);
    EXPECT_EQ(received[1].header.type, 62U);
    EXPECT_EQ(received[2].header.type, 62U);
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

// The kernel's number of the socket, unique while the system runs: a new connection has another.
std::uint64_t linkSocketCookie(Poco::Net::StreamSocket& socket)
{
    std::uint64_t cookie = 0;
    socklen_t size = sizeof(cookie);
    if (::getsockopt(socket.impl()->sockfd(), SOL_SOCKET, SO_COOKIE, &cookie, &size) != 0) {
        return 0;
    }
    return cookie;
}

bool acceptedAnswer(const Header& header, const std::string&)
{
    return header.code() == Header::OK || header.code() == Header::ACCEPTED;
}

TEST_F(CommServiceConnectionTest, RequestsQueuedWhenTheLinkDropsGoOutOnTheNewOneAndEachEndsOnce)
{
    constexpr std::size_t requests = 200;
    constexpr std::size_t writtenFirst = 50;
    test_support::LocalServiceStandIn standIn;
    auto connection = makeConnection(standIn.port(), 10, 10ms);
    connection->start();
    ASSERT_TRUE(connection->isConnected());
    const std::uint64_t firstSocket = linkSocketCookie(connection->socket());
    ASSERT_NE(firstSocket, 0U);
    std::map<std::uint32_t, std::size_t> indexOf;
    for (std::size_t index = 0; index < requests; ++index) {
        // On the first connection the writes after the first 50 fail, as on a link going down: those
        // requests are still queued when it does.
        const std::uint32_t oseq = connection->queueGenericMessage(
            "R" + std::to_string(index),
            [&connection, index, firstSocket](std::uint32_t number) {
                if (index >= writtenFirst && linkSocketCookie(connection->socket()) == firstSocket) {
                    return false;
                }
                return CommProtocolWriter(connection->outlet()).sendAbortStorageSynchronizationRequest(number, "c");
            },
            acceptedAnswer, 0ms, 0);
        ASSERT_NE(oseq, 0U);
        indexOf[oseq] = index;
    }
    for (std::size_t frame = 0; frame < writtenFirst; ++frame) {
        ASSERT_TRUE(standIn.waitForFrame(1, 56, connectionTimeout)) << "frame " << frame;
    }
    standIn.closeConnection();
    const bool ended =
        m_events.waitFor([this] { return m_events.succeeded.size() + m_events.failed.size() >= requests; });
    {
        const std::lock_guard lock(m_events.mutex);
        ASSERT_TRUE(ended) << "outcomes: " << m_events.succeeded.size() << " answered, " << m_events.failed.size()
                           << " failed";
    }
    EXPECT_TRUE(standIn.waitForConnection(connectionTimeout, 2));
    // A stop fails whatever the link still holds: a request tracked twice would show here.
    connection->stop(false);
    std::vector<std::size_t> writtenOrder;
    for (const auto& frame : standIn.received()) {
        if (frame.header.type == 56 && frame.header.oseq) {
            writtenOrder.push_back(indexOf.at(*frame.header.oseq));
        }
    }
    std::vector<std::size_t> queueOrder(requests);
    std::iota(queueOrder.begin(), queueOrder.end(), 0);
    EXPECT_EQ(writtenOrder, queueOrder) << "each request written once, in the order queued";
    const std::lock_guard lock(m_events.mutex);
    std::map<std::uint32_t, int> outcomes;
    for (const auto& [oseq, name] : m_events.succeeded) {
        ++outcomes[oseq];
        ASSERT_EQ(indexOf.count(oseq), 1U);
        EXPECT_EQ(name, "R" + std::to_string(indexOf[oseq]));
    }
    for (const auto& [oseq, name] : m_events.failed) {
        ++outcomes[oseq];
        ASSERT_EQ(indexOf.count(oseq), 1U);
        // Only a request written on the old connection may have lost its answer with it.
        EXPECT_LT(indexOf[oseq], writtenFirst) << name << " was queued, not in flight, when the link dropped";
    }
    EXPECT_EQ(outcomes.size(), requests);
    for (const auto& [oseq, count] : outcomes) {
        EXPECT_EQ(count, 1) << "R" << indexOf[oseq];
    }
}

TEST_F(CommServiceConnectionTest, RequestsQueuedWhenReconnectingGivesUpFailOnce)
{
    auto standIn = standInWithHeldPort();
    ASSERT_NE(standIn, nullptr);
    auto connection = makeConnection(standIn->port(), 2, 10ms);
    connection->start();
    ASSERT_TRUE(standIn->waitForConnection(connectionTimeout));
    std::vector<std::uint32_t> queued;
    for (int index = 0; index < 3; ++index) {
        // Never written: the service goes before any of them is.
        queued.push_back(connection->queueGenericMessage(
            "held", [](std::uint32_t) { return false; }, acceptedAnswer, 0ms, 0));
        ASSERT_NE(queued.back(), 0U);
    }
    ASSERT_TRUE(endServiceUntilTheLinkGivesUp(standIn));
    connection->stop(false);
    const std::lock_guard lock(m_events.mutex);
    std::vector<std::uint32_t> failed;
    for (const auto& [oseq, name] : m_events.failed) {
        failed.push_back(oseq);
    }
    EXPECT_EQ(failed, queued);
    EXPECT_TRUE(m_events.succeeded.empty());
}

// A listener on the service's port that another user owns, on IPv4 or dual-stack IPv6: the link
// refuses it with one Error line naming the owner, and the listener receives nothing.
TEST_F(CommServiceConnectionTest, AServicePortHeldByAnotherUserIsRefusedAndGetsNothing)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "Listening as another user needs root; this test runs as uid " << ::getuid() << ".";
    }
    constexpr uid_t nobody = 65534;
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "[::]");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only system calls here: the child of a threaded process.
            ::close(report[0]);
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
                ::_exit(2);
            }
            const int listener = ::socket(family, SOCK_STREAM, 0);
            sockaddr_in ipv4{};
            ipv4.sin_family = AF_INET;
            ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sockaddr_in6 ipv6{};
            ipv6.sin6_family = AF_INET6;
            const int no = 0;
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof(no));
            sockaddr* address =
                family == AF_INET ? reinterpret_cast<sockaddr*>(&ipv4) : reinterpret_cast<sockaddr*>(&ipv6);
            socklen_t size = family == AF_INET ? sizeof(ipv4) : sizeof(ipv6);
            if (listener < 0 || ::bind(listener, address, size) != 0 || ::listen(listener, 1) != 0 ||
                ::getsockname(listener, address, &size) != 0) {
                ::_exit(3);
            }
            const std::uint16_t port = ntohs(family == AF_INET ? ipv4.sin_port : ipv6.sin6_port);
            (void)::write(report[1], &port, sizeof(port));
            const int connection = ::accept(listener, nullptr, nullptr);
            std::uint32_t received = 0;
            char buffer[256];
            ssize_t got = 0;
            while (connection >= 0 && (got = ::read(connection, buffer, sizeof(buffer))) > 0) {
                received += static_cast<std::uint32_t>(got);
            }
            (void)::write(report[1], &received, sizeof(received));
            ::_exit(0);
        }
        ::close(report[1]);
        const auto readReport = [&report](void* value, std::size_t size) {
            pollfd ready{report[0], POLLIN, 0};
            return ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(connectionTimeout).count())) == 1 &&
                   ::read(report[0], value, size) == static_cast<ssize_t>(size);
        };
        std::uint16_t port = 0;
        const bool listening = readReport(&port, sizeof(port));
        std::uint32_t received = 0;
        std::size_t errorLines = 0;
        bool refusedByName = false;
        bool connected = true;
        if (listening) {
            auto connection = makeConnection(port);
            const service_library::LogCapture capture;
            connection->start();
            connected = connection->isConnected();
            refusedByName = capture.contains(
                fmt::format("Refusing the Communication Service on 127.0.0.1:{}: its socket belongs to user {}, "
                            "neither this user nor root.",
                            port, operating_system::describeUser(nobody)));
            for (const auto& record : capture.records()) {
                errorLines += record.priority <= service_library::Logger::PriorityError ? 1 : 0;
            }
            EXPECT_EQ(queueAbort(*connection, "M", 1), 0U) << "nothing is queued for a refused service";
            connection.reset();
        }
        const bool reported = listening && readReport(&received, sizeof(received));
        ::close(report[0]);
        if (!reported) {
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(listening) << "the child could not listen as another user (status " << status << ")";
        ASSERT_TRUE(reported) << "the child did not say what it received";
        EXPECT_FALSE(connected);
        EXPECT_TRUE(refusedByName);
        EXPECT_EQ(errorLines, 1U);
        EXPECT_EQ(received, 0U) << "bytes reached another user's socket";
    }
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.errors.size(), 2U);
    EXPECT_EQ(m_events.count("connected"), 0U);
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

// A service of another user listening first, its program named as the service: this user's
// controller does not count it, so the link has this user's own program started; the port the
// link is given is the other user's, so the link refuses it in one Error line before writing
// anything (what such a refusal writes is checked above: nothing).
TEST_F(CommServiceProgramTest, AServiceOfAnotherUserListeningFirstIsNotCountedNorTalkedTo)
{
    ASSERT_EQ(::getuid(), 0U) << "the test needs to be able to become another user";
    constexpr uid_t nobody = 65534;
    const std::filesystem::path program(TOLVAN_COMM_SERVICE_STANDIN_EXECUTABLE);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // Only system calls here: the child of a threaded process.
        ::dup2(output[1], STDOUT_FILENO);
        if (::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
            ::execl(program.c_str(), program.c_str(), "--marker=", static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ::close(output[1]);
    // It says "comm-service 127.0.0.1:PORT" once it listens.
    std::string said;
    pollfd ready{output[0], POLLIN, 0};
    char buffer[256];
    ssize_t got = 0;
    while (said.find('\n') == std::string::npos &&
           ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(connectionTimeout).count())) == 1 &&
           (got = ::read(output[0], buffer, sizeof(buffer))) > 0) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    const auto colon = said.find("127.0.0.1:");
    const std::uint16_t port =
        colon == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoul(said.substr(colon + 10)));

    // This test's own children named as the service, the other user's left out.
    const auto ownPrograms = [other] {
        namespace procfs = service_library::internals::proc_file_system;
        std::size_t running = 0;
        for (const auto pid : procfs::listProcessIds()) {
            try {
                const auto status = procfs::readStatus(pid);
                running += pid.value() != other && status.parent.value() == ::getpid() && !status.isZombie() &&
                                   programExecutableName(pid.value()) == "TolvanCommunication"
                               ? 1
                               : 0;
            } catch (const std::system_error&) {
                // Ended meanwhile.
            }
        }
        return running;
    };
    bool countedOthers = true;
    bool startedOwn = false;
    bool refused = false;
    bool connected = true;
    std::size_t errorLines = 0;
    if (port != 0) {
        std::filesystem::create_directories(
            std::filesystem::path(service_library::CommServiceController::markerPath()).parent_path());
        auto controller = std::make_unique<service_library::CommServiceController>(program.parent_path().string());
        countedOthers = controller->isRunning();
        auto connection = makeConnection(port, 1, 10ms, std::move(controller));
        const service_library::LogCapture capture;
        connection->start();
        connected = connection->isConnected();
        startedOwn = capture.contains("Started the Communication Service program '" + program.string() + "' with pid ");
        refused = capture.contains(
            fmt::format("Refusing the Communication Service on 127.0.0.1:{}: its socket belongs to user {}, neither "
                        "this user nor root.",
                        port, operating_system::describeUser(nobody)));
        for (const auto& record : capture.records()) {
            errorLines += record.priority <= service_library::Logger::PriorityError ? 1 : 0;
        }
        EXPECT_EQ(queueAbort(*connection, "M", 1), 0U) << "nothing is queued for a refused service";
        // Without its marker this user's program ends by itself; its controller reaps it.
        connection->stop(true);
        const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
        while (ownPrograms() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    ::kill(other, SIGTERM);
    int status = 0;
    ::waitpid(other, &status, 0);
    ASSERT_NE(port, 0) << "the other user's service did not listen (it said '" << said << "')";
    EXPECT_FALSE(countedOthers) << "another user's service counted as this user's";
    EXPECT_TRUE(startedOwn);
    EXPECT_FALSE(connected);
    EXPECT_TRUE(refused);
    EXPECT_EQ(errorLines, 1U);
    EXPECT_EQ(ownPrograms(), 0U);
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
        for (const operating_system::SocketTableRow& row : operating_system::readSocketTable(folder + "/net/tcp")) {
            // 0A: listening; the address in the kernel's byte order, the port in hexadecimal.
            if (row.state == "0A" && row.local.rfind("0100007F:", 0) == 0 && sockets.count(row.inode) != 0) {
                return static_cast<std::uint16_t>(std::stoul(row.local.substr(9), nullptr, 16));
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
