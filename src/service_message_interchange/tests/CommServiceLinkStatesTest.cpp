#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/internals/EnvironmentSelection.h"
#include "service_message_interchange/tests/CommServiceConnectionFixture.h"

#include "test_support/MachineSlowness.h"

namespace tolvan::service_message_interchange::internals {
namespace {

// The link's events in each of its states, on a real loopback socket with the service's stand-in.
// Each row brings the link into a state with the requests that wait there, makes one event, and
// checks the state after, what each waiting request got, and that a call that ends the link ends
// within its bound. The requests that wait in each state:
//   connected:    one written, whose answer the service withholds (in flight);
//   reconnecting: one queued on the link that dropped, written on none so far (its writes fail
//                 on the first link); the service is gone and the link waits an hour between
//                 attempts, or its attempt waits for the service to start;
//   stopping:     two whose writes fail, which a stop without killing the service waits for;
//   connecting, stopped, given up: none (nothing is queued without a link).
// Cells the table at CommServiceConnection defines that no order of events reaches are left out:
// an attempt's outcome in stopped, connected or given up (attempts hold the link lock, so an
// attempt's outcome only ever meets a state that a stop made, which the connecting rows take), a
// give-up while connecting (a service of another user, in the connection tests run as root) and a
// destruction while another thread is inside a call.

enum class Event {
    Start,
    // A start while the service is gone.
    StartWithoutService,
    Stop,
    StopKillingTheService,
    // The service closes the link (or, without a link, the drop event comes all the same).
    Drop,
    // The attempt under way connects: the service is there (again) and lets its start go.
    Connect,
    // The attempt under way fails: the service is gone.
    FailedConnect,
    // The last attempt under way fails.
    GiveUp,
    Destruction,
};

enum class Outcome { None, Succeeded, Failed };

struct LinkRow {
    const char* name;
    LinkState from;
    Event event;
    // Empty after the destruction.
    std::optional<LinkState> after;
    // What each request waiting when the event came gets.
    Outcome waiting;
    // A request queued once the event is over is accepted and answered, as the configure-environment
    // request the interface queues right after its start.
    bool linkCarries = false;
    // Reconnecting only: the reconnection's attempt waits for the service to start, its attempts.
    bool attemptUnderWay = false;
    unsigned attempts = 5;
    // Connected after: the connections the service accepted in all (the setup's included).
    std::size_t connections = 1;
};

// Of the machine's own time (machineTimeOf): the link's threads that a busy machine holds back
// stretch the call, not the bound.
constexpr std::chrono::seconds endBound(1);

class CommServiceLinkTableTest : public CommServiceConnectionTest, public ::testing::WithParamInterface<LinkRow> {
protected:
    void TearDown() override
    {
        // Whatever a failed row left waiting ends before the link goes.
        m_gate->release();
        if (m_service) {
            m_service->closeConnection();
        }
        m_calls.clear();
        m_link.reset();
        CommServiceConnectionTest::TearDown();
    }

    // A request that is written on every link but the first, answered by whichever service reads it.
    std::uint32_t queueForALaterLink(const std::string& name)
    {
        CommServiceConnection& link = *m_link;
        const std::uint64_t first = socketCookie(link.socket());
        return link.queueGenericMessage(
            name,
            [&link, first](std::uint32_t oseq) {
                return socketCookie(link.socket()) != first &&
                       CommProtocolWriter(link.outlet()).sendAbortStorageSynchronizationRequest(oseq, "c");
            },
            acceptedAnswer, 0ms, 0);
    }

    // A request whose writes fail while m_writesFail is set.
    std::uint32_t queueFailingWrite(const std::string& name)
    {
        CommServiceConnection& link = *m_link;
        return link.queueGenericMessage(
            name,
            [this, &link](std::uint32_t oseq) {
                return !m_writesFail &&
                       CommProtocolWriter(link.outlet()).sendAbortStorageSynchronizationRequest(oseq, "c");
            },
            acceptedAnswer, 0ms, 0);
    }

    static std::uint64_t socketCookie(Poco::Net::StreamSocket& socket)
    {
        std::uint64_t cookie = 0;
        socklen_t size = sizeof(cookie);
        return ::getsockopt(socket.impl()->sockfd(), SOL_SOCKET, SO_COOKIE, &cookie, &size) == 0 ? cookie : 0;
    }

    static bool acceptedAnswer(const Header& header, const std::string&)
    {
        return header.code() == Header::OK || header.code() == Header::ACCEPTED;
    }

    bool waitForLog(const service_library::LogCapture& capture, const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
        while (!capture.contains(text)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    bool waitForState(LinkState state)
    {
        const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
        while (m_link->linkState() != state) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::size_t outcomesOf(std::uint32_t oseq, const std::vector<std::pair<std::uint32_t, std::string>>& list)
    {
        return static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [oseq](const auto& outcome) { return outcome.first == oseq; }));
    }

    // Brings the link into the row's state, with the requests that wait there.
    void bringTo(const LinkRow& row)
    {
        m_service = standInWithHeldPort();
        ASSERT_NE(m_service, nullptr);
        m_port = m_service->port();
        // Requests of the first service stay in flight: their outcome comes from the link.
        m_service->setAnswer(1, 56, {.drop = true});
        // An hour between attempts: a reconnection that failed once stays until the event ends it.
        const unsigned attempts = row.from == LinkState::GivenUp ? 1 : row.attempts;
        m_link = makeConnection(m_port, attempts, std::chrono::hours(1), std::make_unique<HeldStartController>(m_gate));
        switch (row.from) {
        case LinkState::Stopped:
            return;
        case LinkState::Connecting:
            m_gate->hold();
            m_calls.push_back(std::async(std::launch::async, [this] { m_link->start(); }));
            ASSERT_TRUE(m_gate->waitForWaiting(1));
            ASSERT_EQ(m_link->linkState(), LinkState::Connecting);
            return;
        case LinkState::Connected:
            m_link->start();
            ASSERT_TRUE(m_link->isConnected());
            m_waiting.push_back(queueAbort(*m_link, "inFlight", 0));
            ASSERT_TRUE(m_service->waitForFrame(1, 56, connectionTimeout));
            return;
        case LinkState::Reconnecting: {
            m_link->start();
            ASSERT_TRUE(m_link->isConnected());
            m_waiting.push_back(queueForALaterLink("queued"));
            if (row.attemptUnderWay) {
                m_gate->hold();
            }
            const service_library::LogCapture capture;
            m_service.reset();
            if (row.attemptUnderWay) {
                ASSERT_TRUE(m_gate->waitForWaiting(1));
            } else {
                ASSERT_TRUE(
                    waitForLog(capture, fmt::format("Reconnect attempt failed (attempts left: {})!", attempts)));
            }
            ASSERT_EQ(m_link->linkState(), LinkState::Reconnecting);
            return;
        }
        case LinkState::Stopping: {
            m_link->start();
            ASSERT_TRUE(m_link->isConnected());
            m_writesFail = true;
            m_waiting.push_back(queueFailingWrite("first"));
            m_waiting.push_back(queueFailingWrite("second"));
            const service_library::LogCapture capture;
            m_calls.push_back(std::async(std::launch::async, [this] { m_link->stop(false); }));
            ASSERT_TRUE(waitForLog(capture, "Waiting for 2 pending messages to be sent to Communication Service."));
            ASSERT_EQ(m_link->linkState(), LinkState::Stopping);
            return;
        }
        case LinkState::GivenUp:
            m_link->start();
            ASSERT_TRUE(m_link->isConnected());
            ASSERT_TRUE(endServiceUntilTheLinkGivesUp(m_service));
            ASSERT_EQ(m_link->linkState(), LinkState::GivenUp);
            return;
        }
    }

    // Makes the row's event; the time from the moment the link could end to the end of the call that
    // ends it, when the event ends one.
    std::optional<std::chrono::steady_clock::duration> makeEvent(const LinkRow& row)
    {
        const auto serviceBack = [this] {
            m_service = standInAgainOn(m_port);
            EXPECT_NE(m_service, nullptr);
        };
        const auto timed = [](const std::function<void()>& call) { return test_support::machineTimeOf(call); };
        // A call made while another is under way ends once the event lets that one end.
        const bool callUnderWay = !m_calls.empty();
        switch (row.event) {
        case Event::Start:
            if (!m_service) {
                serviceBack();
            }
            if (callUnderWay || row.attemptUnderWay) {
                m_calls.push_back(std::async(std::launch::async, [this] { m_link->start(); }));
                letTheCallUnderWayEnd(row);
            } else {
                m_link->start();
                m_connectedOnReturn = m_link->isConnected();
            }
            return std::nullopt;
        case Event::StartWithoutService:
            m_service.reset();
            m_link->start();
            return std::nullopt;
        case Event::Stop:
        case Event::StopKillingTheService: {
            const bool kill = row.event == Event::StopKillingTheService;
            if (callUnderWay || row.attemptUnderWay) {
                m_calls.push_back(std::async(std::launch::async, [this, kill] { m_link->stop(kill); }));
                if (row.from != LinkState::Stopping) {
                    // The stop has begun: the attempt that it took over may now connect.
                    EXPECT_TRUE(waitForState(LinkState::Stopping));
                }
                letTheCallUnderWayEnd(row);
                return std::nullopt;
            }
            return timed([this, kill] { m_link->stop(kill); });
        }
        case Event::Drop:
            if (row.from == LinkState::Stopping) {
                // The stop that waited for the writes ends once the service drops the link.
                return timed([this] {
                    m_service->closeConnection();
                    EXPECT_EQ(m_calls.front().wait_for(connectionTimeout), std::future_status::ready);
                });
            }
            if (row.from == LinkState::Connected) {
                m_service->closeConnection();
            } else {
                m_link->startReconnectThread();
            }
            if (row.from == LinkState::Connecting) {
                EXPECT_EQ(m_link->linkState(), LinkState::Connecting);
                m_gate->release();
            }
            return std::nullopt;
        case Event::Connect:
            if (!m_service) {
                serviceBack();
            }
            m_gate->release();
            return std::nullopt;
        case Event::FailedConnect:
        case Event::GiveUp:
            m_service.reset();
            m_gate->release();
            return std::nullopt;
        case Event::Destruction:
            return timed([this] { m_link.reset(); });
        }
        return std::nullopt;
    }

    // The event comes while a call of the setup is under way (a held start, a stop that waits):
    // lets it end the way the row's state ends.
    void letTheCallUnderWayEnd(const LinkRow& row)
    {
        if (row.from == LinkState::Stopping) {
            // The stop waits for writes that fail: the service closing the link ends it.
            m_service->closeConnection();
        } else {
            m_gate->release();
        }
    }

    std::shared_ptr<ServiceStartGate> m_gate = std::make_shared<ServiceStartGate>();
    std::unique_ptr<test_support::LocalServiceStandIn> m_service;
    std::uint16_t m_port = 0;
    std::unique_ptr<CommServiceConnection> m_link;
    std::vector<std::uint32_t> m_waiting;
    std::vector<std::future<void>> m_calls;
    std::atomic<bool> m_writesFail{false};
    // Whether the start of the event had connected the link when it returned.
    std::optional<bool> m_connectedOnReturn;
};

TEST_P(CommServiceLinkTableTest, TheEventLeavesTheStateAndTheOutcomesOfTheTable)
{
    const LinkRow& row = GetParam();
    bringTo(row);
    if (HasFatalFailure()) {
        return;
    }
    std::size_t heardBefore = 0;
    {
        const std::lock_guard lock(m_events.mutex);
        heardBefore = m_events.order.size();
    }
    for (const std::uint32_t oseq : m_waiting) {
        ASSERT_NE(oseq, 0U);
    }
    const auto took = makeEvent(row);
    for (auto& call : m_calls) {
        ASSERT_EQ(call.wait_for(connectionTimeout), std::future_status::ready) << "a call of the link did not end";
    }
    if (took) {
        EXPECT_LE(*took, endBound) << "the link took "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(*took).count()
                                   << " ms to end";
    }

    if (!row.after) {
        // Destroyed: nothing more was said, for the waiting requests or the link.
        const std::lock_guard lock(m_events.mutex);
        EXPECT_EQ(m_events.order.size(), heardBefore);
        return;
    }
    // The outcomes first: a drop that the service made comes after the call, and before the state.
    if (row.waiting != Outcome::None) {
        auto& expected = row.waiting == Outcome::Succeeded ? m_events.succeeded : m_events.failed;
        ASSERT_TRUE(m_events.waitFor([&] {
            return std::all_of(m_waiting.begin(), m_waiting.end(),
                               [&](std::uint32_t oseq) { return outcomesOf(oseq, expected) != 0; });
        })) << "not every waiting request got its outcome";
    }
    ASSERT_TRUE(waitForState(*row.after)) << "the link is " << linkStateName(m_link->linkState());
    if (m_connectedOnReturn && row.after == LinkState::Connected) {
        EXPECT_TRUE(*m_connectedOnReturn) << "the start returned before it connected the link";
    }
    if (row.linkCarries) {
        // As the interface's start queues the configuration of the environment right after it.
        ASSERT_TRUE(m_link->isConnected());
        const std::uint32_t configured =
            m_link->queueConfigureEnvironmentRequest(regionFromText("Global"), environmentTypeFromText("prod"), 60s, 0);
        ASSERT_NE(configured, 0U) << "a request right after the event was refused";
        ASSERT_TRUE(m_service->waitForFrame(1, 59, connectionTimeout));
        ASSERT_TRUE(m_events.waitFor([&] { return outcomesOf(configured, m_events.succeeded) == 1; }));
    } else if (row.after != LinkState::Connected) {
        EXPECT_EQ(queueAbort(*m_link, "refused", 0), 0U) << "a request was accepted without a link";
    }
    if (row.after == LinkState::Connected) {
        ASSERT_TRUE(m_service->waitForConnection(connectionTimeout, row.connections));
        EXPECT_EQ(m_service->connectionCount(), row.connections) << "the service was connected to more often";
    }
    EXPECT_EQ(m_link->linkState(), *row.after);
    const bool givesUp = row.after == LinkState::GivenUp && row.from != LinkState::GivenUp;
    if (givesUp) {
        // Said after the failures it brings.
        EXPECT_TRUE(m_events.waitFor([this] { return !m_events.errors.empty(); }));
    }
    const std::lock_guard lock(m_events.mutex);
    for (const std::uint32_t oseq : m_waiting) {
        const std::size_t succeeded = outcomesOf(oseq, m_events.succeeded);
        const std::size_t failed = outcomesOf(oseq, m_events.failed);
        EXPECT_EQ(succeeded, row.waiting == Outcome::Succeeded ? 1U : 0U) << "request " << oseq;
        EXPECT_EQ(failed, row.waiting == Outcome::Failed ? 1U : 0U) << "request " << oseq;
    }
    if (givesUp) {
        EXPECT_EQ(m_events.errors.size(), 1U) << "a give-up is said once";
    }
}

using enum LinkState;
using Out = Outcome;

INSTANTIATE_TEST_SUITE_P(
    EventsInStates, CommServiceLinkTableTest,
    ::testing::Values(
        LinkRow{"StoppedStart", Stopped, Event::Start, Connected, Out::None, true},
        LinkRow{"StoppedStartWithoutService", Stopped, Event::StartWithoutService, Reconnecting, Out::None},
        LinkRow{"StoppedStop", Stopped, Event::Stop, Stopped, Out::None},
        LinkRow{"StoppedDrop", Stopped, Event::Drop, Stopped, Out::None},
        LinkRow{"StoppedDestruction", Stopped, Event::Destruction, std::nullopt, Out::None},

        LinkRow{"ConnectingStart", Connecting, Event::Start, Connected, Out::None, true},
        LinkRow{"ConnectingStop", Connecting, Event::Stop, Stopped, Out::None},
        LinkRow{"ConnectingDrop", Connecting, Event::Drop, Connected, Out::None, true},
        LinkRow{"ConnectingConnect", Connecting, Event::Connect, Connected, Out::None, true},
        LinkRow{"ConnectingFailedConnect", Connecting, Event::FailedConnect, Reconnecting, Out::None},

        LinkRow{"ConnectedStart", Connected, Event::Start, Connected, Out::None, true},
        LinkRow{"ConnectedStop", Connected, Event::Stop, Stopped, Out::Failed},
        LinkRow{"ConnectedStopKillingTheService", Connected, Event::StopKillingTheService, Stopped, Out::Failed},
        LinkRow{"ConnectedDrop", Connected, Event::Drop, Connected, Out::Failed, true, false, 5, 2},
        LinkRow{"ConnectedDestruction", Connected, Event::Destruction, std::nullopt, Out::None},

        LinkRow{"ReconnectingStart", Reconnecting, Event::Start, Connected, Out::Succeeded, true},
        LinkRow{"ReconnectingStartWithoutService", Reconnecting, Event::StartWithoutService, Reconnecting, Out::None},
        LinkRow{"ReconnectingStop", Reconnecting, Event::Stop, Stopped, Out::Failed},
        LinkRow{"ReconnectingDrop", Reconnecting, Event::Drop, Reconnecting, Out::None},
        LinkRow{"ReconnectingDestruction", Reconnecting, Event::Destruction, std::nullopt, Out::None},
        LinkRow{"ReconnectingAttemptStart", Reconnecting, Event::Start, Connected, Out::Succeeded, true, true},
        LinkRow{"ReconnectingAttemptStop", Reconnecting, Event::Stop, Stopped, Out::Failed, false, true},
        LinkRow{"ReconnectingAttemptConnect", Reconnecting, Event::Connect, Connected, Out::Succeeded, true, true},
        LinkRow{"ReconnectingAttemptFailedConnect", Reconnecting, Event::FailedConnect, Reconnecting, Out::None, false,
                true},
        LinkRow{"ReconnectingAttemptGiveUp", Reconnecting, Event::GiveUp, GivenUp, Out::Failed, false, true, 1},

        LinkRow{"StoppingStart", Stopping, Event::Start, Connected, Out::Failed, true, false, 5, 2},
        LinkRow{"StoppingStop", Stopping, Event::Stop, Stopped, Out::Failed},
        LinkRow{"StoppingDrop", Stopping, Event::Drop, Stopped, Out::Failed},

        LinkRow{"GivenUpStart", GivenUp, Event::Start, Connected, Out::None, true},
        LinkRow{"GivenUpStartWithoutService", GivenUp, Event::StartWithoutService, GivenUp, Out::None},
        LinkRow{"GivenUpStop", GivenUp, Event::Stop, Stopped, Out::None},
        LinkRow{"GivenUpDrop", GivenUp, Event::Drop, GivenUp, Out::None},
        LinkRow{"GivenUpDestruction", GivenUp, Event::Destruction, std::nullopt, Out::None}),
    [](const ::testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });

// A stop at moments spread over a storm of drops (the service closes every link as soon as it
// accepted it) with requests queued and written meanwhile: each stop ends within its bound, as the
// drop of the link it waits on ends its wait, and each request that was accepted ends once.
TEST_F(CommServiceConnectionTest, AStopDuringAStormOfDropsEndsWithinItsBoundAndEndsEachRequestOnce)
{
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        m_events.clear();
        test_support::LocalServiceStandIn service;
        service.setAnswer(1, 56, {.drop = true});
        auto link = makeConnection(service.port(), 50, 1ms);
        link->start();
        ASSERT_TRUE(link->isConnected());
        std::set<std::uint32_t> accepted;
        const auto queue = [&] {
            if (const std::uint32_t oseq = queueAbort(*link, "storm", 0); oseq != 0) {
                accepted.insert(oseq);
            }
        };
        queue();
        service.closeNextConnectionsAtOnce(100000);
        service.closeConnection();
        // Later rounds stop later into the storm, after more of its links were made and dropped.
        const std::size_t links = 1 + static_cast<std::size_t>(round) * 3;
        while (service.connectionCount() < 1 + links) {
            if (link->isConnected()) {
                queue();
            } else {
                std::this_thread::sleep_for(200us);
            }
        }
        queue();
        const auto took = test_support::machineTimeOf([&link] { link->stop(false); });
        EXPECT_LE(took, endBound) << "the stop took "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_EQ(link->linkState(), LinkState::Stopped);
        link.reset();
        m_events.expectEachEndedOnce(accepted);
    }
}

// The interface's start while the link waits between its reconnection's attempts: the link
// connects at once to the service that listens again, and the configuration of the environment
// that the start queues goes out.
TEST_F(CommServiceConnectionTest, TheInterfacesStartDuringTheReconnectionsWaitConfiguresTheEnvironment)
{
    auto service = standInWithHeldPort();
    ASSERT_NE(service, nullptr);
    const std::uint16_t port = service->port();
    CommServiceInterface link(
        std::make_unique<CommServiceLauncher>(std::make_unique<test_support::InProcessCommServiceController>()),
        m_online, port);
    link.start("", "Global", "prod");
    ASSERT_TRUE(service->waitForFrame(1, 59, connectionTimeout));
    {
        const service_library::LogCapture capture;
        service.reset();
        const auto deadline = std::chrono::steady_clock::now() + connectionTimeout;
        while (!capture.contains("Reconnect attempt failed (attempts left: 10)!") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(capture.contains("Reconnect attempt failed (attempts left: 10)!"));
    }
    service = standInAgainOn(port);
    ASSERT_NE(service, nullptr);
    link.start("", "Global", "prod");
    EXPECT_TRUE(link.isConnected());
    const auto configured = service->waitForFrame(1, 59, connectionTimeout);
    ASSERT_TRUE(configured);
    EXPECT_EQ(test_support::hexOf(configured->content), "08 00 10 00");
    link.stop(false);
}

}  // namespace
}  // namespace tolvan::service_message_interchange::internals
