#pragma once

// The link test fixture the connection tests share: a stand-in service on loopback, the user's
// sign-in as the test switches it and the events the link reported.
#include "service_message_interchange/CommProtocolWriter.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "service_message_interchange/internals/CommServiceConnection.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include "authentication/UserOnlineState.h"
#include "operating_system/SocketOwners.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/CommServiceController.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "service_library/internals/ProcFileSystem.h"
#include "test_support/CommServiceProgram.h"
#include "test_support/FileContents.h"
#include "test_support/HexBytes.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/ManualClock.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/wait.h>

#include <netinet/in.h>

#include <arpa/inet.h>

#include <qov_pb.pb.h>

#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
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
    // Every signal of the link, in the order heard: "connected", "disconnected", "failed <oseq>",
    // "succeeded <oseq>", "connectingFailed".
    std::vector<std::string> order;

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
    // Each of the requests ended once, and no other request ended.
    void expectEachEndedOnce(const std::set<std::uint32_t>& requests)
    {
        const std::lock_guard lock(mutex);
        std::map<std::uint32_t, int> outcomes;
        for (const auto& [oseq, name] : succeeded) {
            ++outcomes[oseq];
        }
        for (const auto& [oseq, name] : failed) {
            ++outcomes[oseq];
        }
        for (const std::uint32_t oseq : requests) {
            EXPECT_EQ(outcomes[oseq], 1) << "request " << oseq;
        }
        EXPECT_EQ(outcomes.size(), requests.size()) << "only the requests given end";
    }
    void clear()
    {
        const std::lock_guard lock(mutex);
        events.clear();
        failed.clear();
        succeeded.clear();
        errors.clear();
        notifications.clear();
        order.clear();
    }
};

// Holds the starts of the communication service for a test: while held, the service counts as not
// running and a start of it waits until the hold ends, as a service that is slow to start keeps
// the link's attempt waiting.
struct ServiceStartGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;

    void hold()
    {
        const std::lock_guard lock(mutex);
        held = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // Until `count` starts wait at the gate.
    bool waitForWaiting(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, connectionTimeout, [&] { return waiting >= count; });
    }
};

// The controller of a service that runs in the test's own process, whose starts a gate can hold.
class HeldStartController : public service_library::ServiceController {
public:
    explicit HeldStartController(std::shared_ptr<ServiceStartGate> gate) : m_gate(std::move(gate)) {}

    bool startAsync() override
    {
        std::unique_lock lock(m_gate->mutex);
        ++m_gate->waiting;
        m_gate->changed.notify_all();
        m_gate->changed.wait(lock, [this] { return !m_gate->held; });
        --m_gate->waiting;
        return true;
    }
    void stopAsync() override {}
    bool isRunning() override
    {
        const std::lock_guard lock(m_gate->mutex);
        return !m_gate->held;
    }
    bool install(const std::string&) override { return false; }
    bool isInstalled() const override { return true; }
    bool deleteService() override { return false; }
    const std::string& serviceName() const override { return m_name; }

private:
    std::shared_ptr<ServiceStartGate> m_gate;
    const std::string m_name = "CommServiceController";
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
        QObject::connect(link, &CommServiceConnection::connected, [this] {
            m_events.add([this] {
                m_events.events.push_back("connected");
                m_events.order.push_back("connected");
            });
        });
        QObject::connect(link, &CommServiceConnection::disconnected, [this] {
            m_events.add([this] {
                m_events.events.push_back("disconnected");
                m_events.order.push_back("disconnected");
            });
        });
        QObject::connect(link, &CommServiceConnection::connectingFailed,
                         [this](const error_handling::TracedError& error) {
                             m_events.add([&] {
                                 m_events.errors.push_back(error.message());
                                 m_events.order.push_back("connectingFailed");
                             });
                         });
        QObject::connect(link, &CommServiceConnection::requestFailed,
                         [this](std::uint32_t oseq, const std::string& name) {
                             m_events.add([&] {
                                 m_events.failed.emplace_back(oseq, name);
                                 m_events.order.push_back("failed " + std::to_string(oseq));
                             });
                         });
        QObject::connect(link, &CommServiceConnection::requestSucceeded,
                         [this](std::uint32_t oseq, const std::string& name) {
                             m_events.add([&] {
                                 m_events.succeeded.emplace_back(oseq, name);
                                 m_events.order.push_back("succeeded " + std::to_string(oseq));
                             });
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

    // Ends the service; its freed port stays taken by a socket that does not listen, so that a
    // listener of another test running beside this one cannot take it and answer the reconnection.
    // Whether the link then gave up.
    // A stand-in whose port a second socket holds as well (both with SO_REUSEPORT), so that once
    // the stand-in ends the port stays taken without a listener: no listener of another test
    // running beside this one can take it and answer the reconnection.
    std::unique_ptr<test_support::LocalServiceStandIn> standInWithHeldPort()
    {
        const int on = 1;
        const auto reusable = [&on] {
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
            return socket;
        };
        const int listener = reusable();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 8) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listener);
            return nullptr;
        }
        m_heldPort = reusable();
        if (::bind(m_heldPort, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(m_heldPort);
            m_heldPort = -1;
        }
        test_support::LocalServiceStandInOptions options;
        options.listeningDescriptor = listener;
        return std::make_unique<test_support::LocalServiceStandIn>(options);
    }

    // A stand-in listening again on the port that standInWithHeldPort's stand-in had, after it ended.
    static std::unique_ptr<test_support::LocalServiceStandIn> standInAgainOn(std::uint16_t port)
    {
        const int on = 1;
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 8) != 0) {
            ::close(listener);
            return nullptr;
        }
        test_support::LocalServiceStandInOptions options;
        options.listeningDescriptor = listener;
        return std::make_unique<test_support::LocalServiceStandIn>(options);
    }

    // Ends the stand-in while its port stays held; whether the link then gave up.
    bool endServiceUntilTheLinkGivesUp(std::unique_ptr<test_support::LocalServiceStandIn>& standIn)
    {
        standIn.reset();
        return m_heldPort >= 0 && m_events.waitFor([this] { return !m_events.errors.empty(); });
    }

    void TearDown() override
    {
        if (m_heldPort >= 0) {
            ::close(m_heldPort);
        }
    }

    int m_heldPort = -1;
    SwitchedOnlineState m_online;
    test_support::ManualSteadyClock m_clock;
    ConnectionEvents m_events;
};

}  // namespace
}  // namespace tolvan::service_message_interchange::internals
