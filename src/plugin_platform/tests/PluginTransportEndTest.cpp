#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "plugin_platform/PluginPlatformProxy.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <Poco/JSON/Object.h>
#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The ends of a plug-in's connection that the plug-in does not announce: a line that never ends
// and a plug-in that never reads. Either way the connection ends at its bound, every call waiting
// on it fails in the step that ended it, and the plug-in's missed pings then report it as gone.
namespace tolvan::plugin_platform {
namespace {

using internals::JsonRpcDispatcher;
using internals::JsonRpcErrorInternalType;
using internals::JsonRpcErrorMessage;
using internals::JsonRpcResponseListener;
using internals::PluginTransportSocket;

constexpr std::size_t endlessLineBytes = 17 * 1048576;

class EndOutcomeListener : public JsonRpcResponseListener {
public:
    explicit EndOutcomeListener(std::vector<std::string>& outcomes) : m_outcomes(outcomes) {}
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override { m_outcomes.push_back("ok"); }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        m_outcomes.push_back(fmt::format("error {} {}", code, message.str()));
    }

private:
    std::vector<std::string>& m_outcomes;
};

class EndGoneListener : public PluginPlatformProxyOperationalStateListener {
public:
    void onNotResponding() override { ++notResponding; }
    int notResponding = 0;
};

// The plug-in as the manager holds it once started: its real process, the accepted connection, the
// dispatcher on it and the platform proxy that pings it on a manual clock.
class EndedPluginConnection {
public:
    explicit EndedPluginConnection(const std::vector<std::string>& script)
        : m_server(Poco::Net::SocketAddress("127.0.0.1", 0)), m_plugin(m_server.address().port(), script)
    {
        EXPECT_TRUE(m_server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ)) << "the plug-in connecting";
        auto transport = std::make_unique<PluginTransportSocket>(m_server.acceptConnection());
        transport_ = transport.get();
        dispatcher = std::make_shared<JsonRpcDispatcher>(std::move(transport), clock, 8);
        proxy = std::make_unique<PluginPlatformProxy>(
            external_platforms_fundamentals::PluginInfo(
                external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), "g1"), "Steam"),
            m_credentials, m_userId, dispatcher, clock);
        proxy->Initialize(fundamentals::SupportedPlatform("steam"), external_platforms_fundamentals::Feature::None);
        proxy->setOperationalStateListener(gone);
        dispatcher->registerOnTransportClosed([this] { ++closed; });
        // A call that would wait an hour for its answer.
        dispatcher->callMethod("slow", {}, std::make_shared<EndOutcomeListener>(outcomes), std::chrono::hours(1),
                               false);
    }

    // Steps until the connection ended, five minutes at most; the outcomes of the step that ended it.
    bool stepUntilClosed()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (closed == 0 && std::chrono::steady_clock::now() < deadline) {
            proxy->processData();
            std::this_thread::yield();
        }
        return closed != 0;
    }

    // The pings that follow the end go nowhere: the third failed one reports the plug-in.
    bool reportedGoneAfterPings()
    {
        for (int round = 0; round < 10 && gone->notResponding == 0; ++round) {
            clock.advance(std::chrono::milliseconds(5001));
            proxy->processData();
        }
        return gone->notResponding != 0;
    }

    PluginTransportSocket& transport() { return *transport_; }

    test_support::ManualSteadyClock clock;
    std::shared_ptr<JsonRpcDispatcher> dispatcher;
    std::unique_ptr<PluginPlatformProxy> proxy;
    std::shared_ptr<EndGoneListener> gone = std::make_shared<EndGoneListener>();
    std::vector<std::string> outcomes;
    int closed = 0;

private:
    Poco::Net::ServerSocket m_server;
    test::TestPluginProcess m_plugin;
    fundamentals::InMemoryKeyValueStorage m_credentials;
    std::function<unsigned long long()> m_userId = [] { return 7ULL; };
    PluginTransportSocket* transport_ = nullptr;
};

TEST(PluginTransportEndTest, APluginsEndlessLineEndsItsConnectionInOneWriteAndInMany)
{
    for (const std::size_t piece : {endlessLineBytes, std::size_t{4096}, std::size_t{1}}) {
        SCOPED_TRACE(fmt::format("{} bytes to a write", piece));
        service_library::LogCapture log;
        // A single byte to a write would take the plug-in an age for the whole line: the line
        // starts in single bytes and goes on in large ones.
        std::vector<std::string> script;
        if (piece == 1) {
            script.push_back(R"({"endless":1000,"piece":1})");
            script.push_back(fmt::format(R"({{"endless":{},"piece":65536}})", endlessLineBytes - 1000));
        } else {
            script.push_back(fmt::format(R"({{"endless":{},"piece":{}}})", endlessLineBytes, piece));
        }
        script.push_back(R"({"hang":true})");
        EndedPluginConnection connection(script);
        ASSERT_TRUE(connection.stepUntilClosed()) << "waited five minutes for the end of the connection";
        EXPECT_EQ(connection.outcomes, std::vector<std::string>{"error -32001 Aborted"})
            << "the waiting call fails in the step that ended the connection";
        EXPECT_TRUE(log.contains("PluginTransportSocket: line without line end over 16777216 bytes"));
        EXPECT_TRUE(connection.reportedGoneAfterPings());
        EXPECT_EQ(connection.closed, 1);
    }
}

TEST(PluginTransportEndTest, APluginThatNeverReadsHoldsABoundedQueueAndItsConnectionEnds)
{
    service_library::LogCapture log;
    EndedPluginConnection connection({R"({"hang":true})"});
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    params->set("p", std::string(1048576, 'm'));
    std::size_t mostQueued = 0;
    for (int message = 0; message < 64; ++message) {
        connection.dispatcher->callMethod("large", params, nullptr, std::chrono::hours(1), false);
        connection.proxy->processData();
        mostQueued = std::max(mostQueued, connection.transport().queuedBytesForTesting());
    }
    ASSERT_TRUE(connection.stepUntilClosed());
    EXPECT_LE(mostQueued, PluginTransportSocket::maxQueuedBytesInAll);
    EXPECT_TRUE(log.contains("PluginTransportSocket: sendMessage buffer overflow on connection to 127.0.0.1:"));
    EXPECT_EQ(connection.outcomes, std::vector<std::string>{"error -32001 Aborted"});
    EXPECT_TRUE(connection.reportedGoneAfterPings());
}

// The fault that let the end go by: the line began in an earlier step (whose delivery pass left
// its search offset behind it) and grew past the bound in a later one.
TEST(PluginTransportEndTest, TheEndIsDeliveredAfterTheLinesWhenAnEarlierStepBeganTheEndlessLine)
{
    test::PluginPeer peer;
    auto transport = peer.takeTransport();
    std::vector<std::string> messages;
    transport->messageHandler_ = [&](const std::string& message) { messages.push_back(message); };
    peer.send("a\nb\n" + std::string(1000, 'e'));
    ASSERT_TRUE(test::stepUntil([&] { transport->processData(); },
                                [&] { return transport->receiveBufferBytesForTesting() == 1000; }));
    EXPECT_EQ(messages, (std::vector<std::string>{"a", "b"}));
    std::thread writer([&] {
        const std::string piece(65536, 'e');
        try {
            for (std::size_t sent = 1000; sent < endlessLineBytes; sent += piece.size()) {
                peer.send(piece);
            }
        } catch (const Poco::Exception&) {
            // The client stopped reading: the rest stays unsent.
        }
    });
    const bool ended = test::stepUntil([&] { transport->processData(); }, [&] { return messages.size() > 2; });
    peer.far().shutdown();
    writer.join();
    ASSERT_TRUE(ended);
    for (int step = 0; step < 5; ++step) {
        transport->processData();
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"a", "b", ""}));
}

}  // namespace
}  // namespace tolvan::plugin_platform
