#include "service_message_interchange/tests/CommServiceConnectionFixture.h"

namespace tolvan::service_message_interchange::internals {
namespace {

// The service closes the next connections as soon as it accepted them, so that the link drops
// again right after its reconnection (before it counted as done, while it says connected, or after
// it): the link comes back when fewer such drops come than its attempts, and gives up within its
// attempts when the service then goes; either way each request ends once.
struct DroppedReconnection {
    const char* name;
    std::size_t closedAtOnce;
    bool serviceStays;
};

class CommServiceDroppedReconnectionTest : public CommServiceConnectionTest,
                                           public ::testing::WithParamInterface<DroppedReconnection> {};

TEST_P(CommServiceDroppedReconnectionTest, TheLinkComesBackOrGivesUpAndEachRequestEndsOnce)
{
    constexpr unsigned attempts = 5;
    const DroppedReconnection& row = GetParam();
    auto standIn = standInWithHeldPort();
    ASSERT_NE(standIn, nullptr);
    auto connection = makeConnection(standIn->port(), attempts, 10ms);
    connection->start();
    ASSERT_TRUE(standIn->waitForConnection(connectionTimeout));
    std::set<std::uint32_t> queued;
    // Unanswered when the link drops: it ends with the old link.
    standIn->setAnswer(1, 56, {.drop = true});
    const std::uint32_t inFlight = queueAbort(*connection, "inFlight", 0);
    ASSERT_NE(inFlight, 0U);
    queued.insert(inFlight);
    ASSERT_TRUE(standIn->waitForFrame(1, 56, connectionTimeout));
    standIn->setAnswer(1, 56, {});

    standIn->closeNextConnectionsAtOnce(row.closedAtOnce);
    standIn->closeConnection();
    // Queued while the link goes down and comes up: each is written on a link that lasts, or ends
    // with one that does not, or is refused (0, never signalled).
    for (int index = 0; index < 20; ++index) {
        if (const std::uint32_t oseq = queueAbort(*connection, "during", 0); oseq != 0) {
            queued.insert(oseq);
        }
    }
    ASSERT_TRUE(standIn->waitForConnection(connectionTimeout, 1 + row.closedAtOnce));
    if (row.serviceStays) {
        // The served connection: the link's last word on it is connected (requests queued before may
        // still end after it), and it carries a request.
        ASSERT_TRUE(standIn->waitForConnection(connectionTimeout, 2 + row.closedAtOnce));
        const bool back =
            m_events.waitFor([this] { return !m_events.events.empty() && m_events.events.back() == "connected"; });
        if (!back) {
            const std::lock_guard lock(m_events.mutex);
            std::string heard;
            for (const std::string& event : m_events.order) {
                heard += event + "; ";
            }
            FAIL() << "the link did not come back; it said: " << heard;
        }
        const std::uint32_t after = queueAbort(*connection, "after", 0);
        ASSERT_NE(after, 0U);
        queued.insert(after);
        ASSERT_TRUE(m_events.waitFor([&] {
            return std::any_of(m_events.succeeded.begin(), m_events.succeeded.end(),
                               [after](const auto& success) { return success.first == after; });
        }));
        EXPECT_TRUE(connection->isConnected());
        const std::lock_guard lock(m_events.mutex);
        EXPECT_TRUE(m_events.errors.empty());
    } else {
        ASSERT_TRUE(endServiceUntilTheLinkGivesUp(standIn)) << "the link did not give up";
        EXPECT_FALSE(connection->isConnected());
        EXPECT_EQ(queueAbort(*connection, "refused", 0), 0U);
        const std::lock_guard lock(m_events.mutex);
        // The last attempt's reason goes with the give-up: the service's port refuses.
        EXPECT_EQ(m_events.errors.front(),
                  "Failed to reconnect to Communication Service after 5 attempts with "
                  "reconnect interval 10ms; the last attempt: Unable to establish socket connection: "
                  "Connection refused");
    }
    // A stop fails whatever the link still holds: a request left behind or ended twice shows here.
    connection->stop(false);
    m_events.expectEachEndedOnce(queued);
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(
        std::count(m_events.failed.begin(), m_events.failed.end(), std::make_pair(inFlight, std::string("inFlight"))),
        1);
}

INSTANTIATE_TEST_SUITE_P(ClosedAtOnce, CommServiceDroppedReconnectionTest,
                         ::testing::Values(DroppedReconnection{"ComesBack", 1, true},
                                           DroppedReconnection{"ComesBackAfterThree", 3, true},
                                           DroppedReconnection{"GivesUp", 3, false}),
                         [](const ::testing::TestParamInfo<DroppedReconnection>& info) {
                             return std::string(info.param.name);
                         });

// A start that fails while the reconnection reports that it gave up: the start returns (it never
// waits for that reconnection), its failure is not lost (the reconnection runs another round) and a
// stop while that round gives up returns too; nothing reconnects after the stop.
TEST_F(CommServiceConnectionTest, AStartOrStopWhileTheReconnectionGivesUpNeitherWaitsForItNorIsLost)
{
    auto standIn = standInWithHeldPort();
    ASSERT_NE(standIn, nullptr);
    auto connection = makeConnection(standIn->port(), 2, 10ms);
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    int giveUps = 0;
    // Registered after the test's own recorder: the give-up is recorded, then held here.
    QObject::connect(connection.get(), &CommServiceConnection::connectingFailed,
                     [&](const error_handling::TracedError&) {
                         std::unique_lock lock(gate);
                         ++giveUps;
                         opened.wait_for(lock, connectionTimeout, [&] { return open; });
                         open = false;
                     });
    const auto release = [&] {
        {
            const std::lock_guard lock(gate);
            open = true;
        }
        opened.notify_all();
    };
    connection->start();
    ASSERT_TRUE(standIn->waitForConnection(connectionTimeout));
    ASSERT_TRUE(endServiceUntilTheLinkGivesUp(standIn));

    auto starting = std::async(std::launch::async, [&connection] { connection->start(); });
    const bool started = starting.wait_for(30s) == std::future_status::ready;
    release();
    ASSERT_TRUE(started) << "a failed start waited for the reconnection that gave up";
    ASSERT_TRUE(m_events.waitFor([this] { return m_events.errors.size() == 2; }))
        << "the failed start was taken for the reconnection that ended";

    auto stopping = std::async(std::launch::async, [&connection] { connection->stop(false); });
    release();
    EXPECT_EQ(stopping.wait_for(30s), std::future_status::ready) << "a stop waited for a reconnection that gave up";
    stopping.wait();
    EXPECT_FALSE(connection->isConnected());
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.errors.size(), 2U);
    EXPECT_EQ(m_events.count("connected"), 1U);
}

// The owner ends the link at moments around a drop: before the drop was heard, after it, and while
// the service closes the reconnections as soon as it accepted them. Nothing aborts and no thread is
// left behind.
TEST_F(CommServiceConnectionTest, TheLinkDestroyedAroundADropEndsCleanly)
{
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        test_support::LocalServiceStandIn standIn;
        auto connection = makeConnection(standIn.port(), 3, 1ms);
        connection->start();
        ASSERT_TRUE(connection->isConnected());
        std::size_t drops = 0;
        {
            const std::lock_guard lock(m_events.mutex);
            drops = m_events.count("disconnected");
        }
        standIn.closeNextConnectionsAtOnce(2);
        standIn.closeConnection();
        if (round % 3 == 1) {
            ASSERT_TRUE(m_events.waitFor([&] { return m_events.count("disconnected") > drops; }));
        } else if (round % 3 == 2) {
            ASSERT_TRUE(standIn.waitForConnection(connectionTimeout, 2));
        }
        connection.reset();
    }
}

// The failures of the requests a lost link took come after its disconnected, whichever way it was
// lost: a receiver that is told both knows that the link, not the request, failed.
TEST_F(CommServiceConnectionTest, TheLinkIsToldDownBeforeTheRequestsItTookFail)
{
    enum class Loss { ServiceClosed, Stopped, StoppedKillingTheService };
    for (const Loss loss : {Loss::ServiceClosed, Loss::Stopped, Loss::StoppedKillingTheService}) {
        SCOPED_TRACE(static_cast<int>(loss));
        m_events.clear();
        test_support::LocalServiceStandIn standIn;
        standIn.setAnswer(1, 56, {.drop = true});
        auto connection = makeConnection(standIn.port(), 3, 10ms);
        connection->start();
        const std::uint32_t oseq = queueAbort(*connection, "taken", 2);
        ASSERT_NE(oseq, 0U);
        ASSERT_TRUE(standIn.waitForFrame(1, 56, connectionTimeout));
        if (loss == Loss::ServiceClosed) {
            standIn.closeConnection();
        } else {
            connection->stop(loss == Loss::StoppedKillingTheService);
        }
        ASSERT_TRUE(m_events.waitFor([this] { return !m_events.failed.empty(); }));
        connection.reset();
        const std::lock_guard lock(m_events.mutex);
        const auto failed = std::find(m_events.order.begin(), m_events.order.end(), "failed " + std::to_string(oseq));
        const auto down = std::find(m_events.order.begin(), m_events.order.end(), "disconnected");
        ASSERT_NE(failed, m_events.order.end());
        EXPECT_LT(down, failed) << "the request failed before the link was said to be down";
        EXPECT_EQ(m_events.failed.size(), 1U);
    }
}

// A service that accepts the connection and never reads: its receive buffer and the link's send
// buffer are small, so the link's frames soon fill them.
class HungService {
public:
    HungService()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::system_error(errno, std::generic_category(), "listening");
        }
        m_port = ntohs(address.sin_port);
    }
    ~HungService()
    {
        hangUp();
        ::close(m_listener);
    }
    HungService(const HungService&) = delete;
    HungService& operator=(const HungService&) = delete;

    std::uint16_t port() const { return m_port; }
    void accept() { m_accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC); }
    // Ends the connection, which also ends a send that still waits for it.
    void hangUp()
    {
        if (m_accepted >= 0) {
            ::close(m_accepted);
            m_accepted = -1;
        }
    }

private:
    int m_listener = -1;
    int m_accepted = -1;
    std::uint16_t m_port = 0;
};

class CommServiceHungServiceTest : public CommServiceConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CommServiceHungServiceTest, StopReturnsAtOnceAndFailsTheRequestsItCouldNotWrite)
{
    const bool killService = GetParam();
    // The service goes first, so that a test that fails early does not wait on a blocked write.
    std::unique_ptr<CommServiceConnection> connection;
    HungService service;
    connection = makeConnection(service.port());
    const service_library::LogCapture capture;
    connection->start();
    ASSERT_TRUE(connection->isConnected());
    service.accept();
    connection->socket().setSendBufferSize(4096);
    const auto payload = std::make_shared<const std::string>(1024 * 1024, 'x');
    for (int index = 0; index < 4; ++index) {
        ASSERT_EQ(
            connection->queueGenericMessage(
                "big",
                [&connection, payload](std::uint32_t) {
                    return CommProtocolWriter(connection->outlet()).sendGameJoinRequestNotification(5, *payload, "x");
                },
                {}, 0ms, 0),
            0U);
    }
    const std::uint32_t request = queueAbort(*connection, "behind", 3, 60s);
    ASSERT_NE(request, 0U);
    const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
    while (!capture.contains("The Communication Service takes no more bytes for now") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(capture.contains("The Communication Service takes no more bytes for now"));

    const auto stopStarted = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&connection, killService] { connection->stop(killService); });
    // The stop gives a service that reads nothing well under a second; the bound leaves room for
    // a loaded machine and still tells that stop from one that waits out the ten seconds granted
    // to a service that reads slowly.
    const bool returned = stopped.wait_for(2s) == std::future_status::ready;
    const auto stopTook = std::chrono::steady_clock::now() - stopStarted;
    service.hangUp();
    stopped.wait();
    EXPECT_TRUE(returned) << "stop(" << killService << ") waited for a service that does not read (still waiting after "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(stopTook).count() << " ms)";
    EXPECT_FALSE(connection->isConnected());
    if (!killService) {
        EXPECT_TRUE(capture.contains("Timed out while waiting for pending messages to be sent."));
    }
    const std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.failed, (std::vector<std::pair<std::uint32_t, std::string>>{{request, "behind"}}));
    EXPECT_EQ(m_events.events.back(), "disconnected");
}

INSTANTIATE_TEST_SUITE_P(KeepingOrKillingTheService, CommServiceHungServiceTest, ::testing::Bool());

}  // namespace
}  // namespace tolvan::service_message_interchange::internals
