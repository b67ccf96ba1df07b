#include "service_message_interchange/internals/RequestCoordinator.h"
#include "service_message_interchange/internals/CommServiceSocketReactor.h"

#include "service_library/LogCapture.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/ManualClock.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <qov_pb.pb.h>

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::service_message_interchange::internals {
namespace {

using qov::protocols::pb::Header;
using namespace std::chrono_literals;

Header responseTo(std::uint32_t oseq)
{
    Header header;
    header.set_sort(1);
    header.set_type(52);
    header.set_rseq(oseq);
    return header;
}

TEST(RequestCoordinatorTest, ADuplicateNumberIsRefusedAndTheFirstEntryKept)
{
    RequestCoordinator coordinator;
    int firstCalls = 0;
    coordinator.addRequest(
        5, [&firstCalls](const Header&, const std::string&) { return ++firstCalls > 0; }, 0ms);
    EXPECT_THROW(coordinator.addRequest(
                     5, [](const Header&, const std::string&) { return false; }, 0ms),
                 DuplicateRequestError);
    EXPECT_EQ(test_support::errorMessageOf([&] {
                  coordinator.addRequest(
                      5, [](const Header&, const std::string&) { return false; }, 0ms);
              }),
              "Request with oseq 5 has already been added!");
    EXPECT_TRUE(coordinator.handleResponse(responseTo(5), ""));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_FALSE(coordinator.hasRequest(5));
    EXPECT_THROW(coordinator.handleResponse(responseTo(5), ""), NoMatchingRequestError);
    EXPECT_EQ(test_support::errorMessageOf([&] { coordinator.handleResponse(responseTo(5), ""); }),
              "No request matching oseq 5 was found!");
}

TEST(RequestCoordinatorTest, ARefusedResponseLeavesTheRequestForALaterOne)
{
    RequestCoordinator coordinator;
    coordinator.addRequest(
        8, [](const Header& header, const std::string&) { return header.code() == Header::OK; }, 0ms);
    Header refused = responseTo(8);
    refused.set_code(Header::BAD_REQUEST);
    EXPECT_FALSE(coordinator.handleResponse(refused, ""));
    EXPECT_TRUE(coordinator.hasRequest(8));
    EXPECT_TRUE(coordinator.handleResponse(responseTo(8), ""));
    EXPECT_FALSE(coordinator.hasRequest(8));
}

TEST(RequestCoordinatorTest, TimeOutsAreReportedOnceTheirTimeHasPassed)
{
    test_support::ManualSteadyClock clock;
    RequestCoordinator coordinator(clock);
    std::vector<std::uint32_t> timedOut;
    QObject::connect(&coordinator, &RequestCoordinator::requestTimedOut, [&](std::uint32_t oseq) {
        timedOut.push_back(oseq);
        // The lock is recursive: a slot may call back in, as the connection's resend does.
        EXPECT_TRUE(coordinator.hasRequest(oseq));
    });
    const auto never = [](const Header&, const std::string&) { return false; };
    coordinator.addRequest(5, never, 3000ms);
    coordinator.addRequest(6, never, 0ms);
    clock.advance(2999ms);
    coordinator.clearTimedOutRequests();
    EXPECT_TRUE(timedOut.empty());
    const service_library::LogCapture capture;
    clock.advance(1ms);
    coordinator.clearTimedOutRequests();
    EXPECT_EQ(timedOut, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(capture.contains("Waiting for a response to request with oseq 5 timed out."));
    EXPECT_FALSE(coordinator.hasRequest(5));
    clock.advance(std::chrono::hours(24 * 365));
    coordinator.clearTimedOutRequests();
    EXPECT_EQ(timedOut.size(), 1U) << "a time-out of 0 never expires";
    coordinator.addRequest(7, never, 1ms);
    coordinator.clearRequests();
    clock.advance(1s);
    coordinator.clearTimedOutRequests();
    EXPECT_EQ(timedOut.size(), 1U) << "cleared requests are not reported";
    EXPECT_FALSE(coordinator.hasRequest(6));
}

// Counts the reactor's signals as they come on its thread.
struct ReactorEvents {
    std::mutex mutex;
    std::condition_variable changed;
    int closed = 0;
    int errors = 0;
    int readable = 0;
    int writable = 0;

    void count(int& counter)
    {
        {
            const std::lock_guard lock(mutex);
            ++counter;
        }
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(1), condition);
    }
};

// A reactor on a socket connected to a stand-in, its ends and writable events counted.
struct WatchedSocket {
    test_support::LocalServiceStandIn standIn;
    Poco::Net::StreamSocket socket{Poco::Net::SocketAddress(standIn.address(), standIn.port())};
    std::recursive_mutex connectionLock;
    CommServiceSocketReactor reactor{connectionLock, socket};
    ReactorEvents events;

    WatchedSocket()
    {
        QObject::connect(&reactor, &CommServiceSocketReactor::socketClosed, [this] { events.count(events.closed); });
        QObject::connect(&reactor, &CommServiceSocketReactor::socketError, [this] { events.count(events.errors); });
        QObject::connect(&reactor, &CommServiceSocketReactor::socketWritable,
                         [this] { events.count(events.writable); });
    }
    // The socket's descriptor, once the reactor watches it and the stand-in accepted it; -1 when
    // the stand-in did not.
    int start()
    {
        reactor.start();
        return standIn.waitForConnection(std::chrono::minutes(1)) ? socket.impl()->sockfd() : -1;
    }
};

TEST(CommServiceSocketReactorTest, TheEventsOfTheSocketBecomeSignals)
{
    WatchedSocket watched;
    auto& standIn = watched.standIn;
    auto& socket = watched.socket;
    auto& reactor = watched.reactor;
    auto& events = watched.events;
    QObject::connect(&reactor, &CommServiceSocketReactor::socketReadable, [&] {
        // Reads what came, as the connection does, so one arrival is one event.
        char buffer[256];
        socket.receiveBytes(buffer, sizeof buffer);
        events.count(events.readable);
    });

    {
        const service_library::LogCapture capture;
        EXPECT_FALSE(reactor.enableSocketWritableNotificationOnce());
        EXPECT_TRUE(capture.contains("Trying to add a handler to non-existing socket reactor!"));
    }
    EXPECT_FALSE(reactor.isRunning());
    reactor.start();
    EXPECT_TRUE(reactor.isRunning());
    ASSERT_TRUE(standIn.waitForConnection(std::chrono::minutes(1)));

    EXPECT_TRUE(reactor.enableSocketWritableNotificationOnce());
    ASSERT_TRUE(events.waitFor([&] { return events.writable == 1; }));
    ASSERT_TRUE(standIn.sendRaw("abc"));
    ASSERT_TRUE(events.waitFor([&] { return events.readable >= 1; }));

    standIn.closeConnection();
    ASSERT_TRUE(events.waitFor([&] { return events.closed == 1; }));
    // Another event would come on the reactor's next rounds; a new request for writing is one the
    // reactor serves in its next round, so once it came, no closed event can still be on its way.
    EXPECT_TRUE(reactor.enableSocketWritableNotificationOnce());
    ASSERT_TRUE(events.waitFor([&] { return events.writable == 2; }));
    reactor.stop();
    EXPECT_FALSE(reactor.isRunning());
    const std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.closed, 1);
    EXPECT_EQ(events.errors, 0);
    EXPECT_EQ(events.writable, 2) << "one event per request";
    const service_library::LogCapture capture;
    EXPECT_FALSE(reactor.enableSocketWritableNotificationOnce()) << "after stop";
}

// The events the process's epoll sets wait for on the descriptor, as the kernel records them.
std::vector<unsigned long> reactorPolledEvents(int descriptor)
{
    std::vector<unsigned long> events;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:[eventpoll]") {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            std::istringstream fields(line);
            std::string tfd;
            int watched = -1;
            std::string label;
            std::string mask;
            if (fields >> tfd >> watched >> label >> mask && tfd == "tfd:" && watched == descriptor) {
                events.push_back(std::stoul(mask, nullptr, 16));
            }
        }
    }
    return events;
}

// Writability is asked for once: after its event the socket is polled for reading alone, or the
// reactor would wake at once on every round while the connection idles.
TEST(CommServiceSocketReactorTest, AfterItsWritableEventTheSocketIsPolledForReadingAlone)
{
    WatchedSocket watched;
    auto& reactor = watched.reactor;
    auto& events = watched.events;
    const int descriptor = watched.start();
    ASSERT_GE(descriptor, 0);
    for (int request = 1; request <= 2; ++request) {
        ASSERT_TRUE(reactor.enableSocketWritableNotificationOnce());
        ASSERT_TRUE(events.waitFor([&] { return events.writable == request; }));
        const auto polled = reactorPolledEvents(descriptor);
        ASSERT_EQ(polled.size(), 1U) << "request " << request;
        EXPECT_NE(polled.front() & EPOLLIN, 0U) << "request " << request;
        EXPECT_EQ(polled.front() & EPOLLOUT, 0U) << "request " << request;
    }
    reactor.stop();
}

// Once the link ended (closed by the peer, with this side shut as well or not, a writable event
// asked for after it or not), the socket is polled for nothing: the reactor's thread sleeps until
// its owner stops it instead of waking at once on an end that stays readable.
TEST(CommServiceSocketReactorTest, AnEndedLinkIsPolledForNothing)
{
    for (const bool shutHere : {false, true}) {
        for (const bool writableAfter : {false, true}) {
            SCOPED_TRACE(std::string(shutHere ? "shut here" : "open here") +
                         (writableAfter ? ", writable asked after the end" : ""));
            WatchedSocket watched;
            auto& reactor = watched.reactor;
            auto& events = watched.events;
            const int descriptor = watched.start();
            ASSERT_GE(descriptor, 0);
            // A writable event first, so that the end meets an observer that a refresh left behind.
            ASSERT_TRUE(reactor.enableSocketWritableNotificationOnce());
            ASSERT_TRUE(events.waitFor([&] { return events.writable == 1; }));
            watched.standIn.closeConnection();
            ASSERT_TRUE(events.waitFor([&] { return events.closed + events.errors == 1; }));
            if (shutHere) {
                watched.socket.shutdown();
            }
            if (writableAfter) {
                ASSERT_TRUE(reactor.enableSocketWritableNotificationOnce());
                ASSERT_TRUE(events.waitFor([&] { return events.writable == 2; }));
            }
            EXPECT_TRUE(reactorPolledEvents(descriptor).empty());
            reactor.stop();
            const std::lock_guard lock(events.mutex);
            EXPECT_EQ(events.closed + events.errors, 1) << "the end is reported once";
        }
    }
}

}  // namespace
}  // namespace tolvan::service_message_interchange::internals
