/*
 * Plays the plug-in by hand at the far end of a loopback connection and checks what the platform
 * proxy sends and reports. The proxy and its dispatcher share one manual clock, so pings and
 * timeouts happen only when a test advances it. A step follows one pattern: advance the clock,
 * call processData, then read the next request line or look at what the listener heard. Initialize
 * comes first, since the accessors throw without it.
 */
#include "plugin_platform/PluginPlatformProxy.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/InMemoryKeyValueStorage.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <QObject>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using external_platforms_fundamentals::Feature;
using internals::JsonRpcDispatcher;
using test::stepUntil;
using test_support::errorMessageOf;

// Hears both the ping reports and the shutdown outcome in one vector, so a test that compares the
// vector also proves that nothing else was reported.
class RecordingStateListener : public PluginPlatformProxyOperationalStateListener,
                               public PluginPlatformProxyShutdownListener {
public:
    void onNotResponding() override { heard.push_back("not responding"); }
    void onShutdownSuccess() override { heard.push_back("shut down"); }
    void onShutdownFailure() override { heard.push_back("shutdown failed"); }
    std::vector<std::string> heard;
};

class PluginPlatformProxyTest : public ::testing::Test {
protected:
    PluginPlatformProxyTest()
        : m_dispatcher(std::make_shared<JsonRpcDispatcher>(m_peer.takeTransport(), m_clock, 8)),
          m_proxy(
              external_platforms_fundamentals::PluginInfo(
                  external_platforms_fundamentals::PluginId(fundamentals::SupportedPlatform("steam"), "g1"), "Steam"),
              m_credentials, m_userId, m_dispatcher, m_clock)
    {
    }

    // The id of the next request line, which must be of the method.
    std::string nextRequest(const std::string& method)
    {
        // Blocks until a whole line has come, so the step that sends the request must run before
        // this call.
        const std::string line = m_peer.receiveLine();
        EXPECT_NE(line.find("\"method\":\"" + method + "\""), std::string::npos) << line;
        // The searched text is six characters long, so start is the first character of the id. In
        // {"id":"0", the match is at 1, start is 7 and the closing quote at 8, which gives 0.
        const auto start = line.find("\"id\":\"") + 6;
        return line.substr(start, line.find('"', start) - start);
    }

    // The order of the members matters: the clock, the peer, the credentials and the user id are
    // constructed before the dispatcher and the proxy that are built from them.
    test_support::ManualSteadyClock m_clock;
    test::PluginPeer m_peer;
    fundamentals::InMemoryKeyValueStorage m_credentials;
    std::function<unsigned long long()> m_userId = [] { return 7ULL; };
    std::shared_ptr<JsonRpcDispatcher> m_dispatcher;
    PluginPlatformProxy m_proxy;
    std::shared_ptr<RecordingStateListener> m_listener = std::make_shared<RecordingStateListener>();
};

TEST_F(PluginPlatformProxyTest, FeaturesExistOnceInitialised)
{
    // Before Initialize each of these accessors has to fail with the same message.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { m_proxy.name(); }, [&] { m_proxy.platform(); }, [&] { m_proxy.supportedFeatures(); },
             [&] { m_proxy.logChannelName(); }, [&] { m_proxy.authentication(); },
             [&] { m_proxy.ownedGamesImporter(); }, [&] { m_proxy.achievementsImporter(); }}) {
        EXPECT_EQ(errorMessageOf(call), "Plugin platform is not initialized yet");
    }
    m_proxy.Initialize(fundamentals::SupportedPlatform("steam"), Feature::ImportOwnedGames);
    EXPECT_EQ(m_proxy.name(), "steam");
    EXPECT_EQ(m_proxy.logChannelName(), "Default");
    EXPECT_FALSE(m_proxy.hasFeature(Feature::Chat));
    EXPECT_TRUE(m_proxy.hasFeature(Feature::ImportOwnedGames));
    // A feature the plug-in did not declare still has its object: hasFeature is what tells them
    // apart, not an exception.
    EXPECT_NO_THROW(m_proxy.chat());
    EXPECT_NO_THROW(m_proxy.subscriptionGamesImporter());
    // Every feature object hears the log-ins.
    m_proxy.authentication().onLogIn("12345");
    // The log-in passed on the bare id 12345; the feature holds it together with the platform.
    EXPECT_EQ(*m_proxy.chat().userId(),
              external_platforms_fundamentals::ExternalUserId(fundamentals::SupportedPlatform("steam"), "12345"));
}

TEST_F(PluginPlatformProxyTest, SilentPluginsAreNoticedFromTheThirdFailedPing)
{
    m_proxy.Initialize(fundamentals::SupportedPlatform("steam"), Feature::None);
    m_proxy.processData();
    // Without a state listener no ping goes out, however much time passes.
    m_clock.advance(std::chrono::seconds(10));
    m_proxy.processData();
    EXPECT_FALSE(m_peer.hasLine());

    m_proxy.setOperationalStateListener(m_listener);
    m_proxy.processData();
    const std::string first = nextRequest("ping");
    // The first ping went out in the step after the listener was set. 4900 ms later none is due;
    // the next 100 ms make it 5000 and the second one goes out.
    m_clock.advance(std::chrono::milliseconds(4900));
    m_proxy.processData();
    EXPECT_FALSE(m_peer.hasLine());
    m_clock.advance(std::chrono::milliseconds(100));
    m_proxy.processData();
    nextRequest("ping");
    // Both pings time out: nothing reported yet.
    m_clock.advance(std::chrono::milliseconds(5001));
    m_proxy.processData();
    nextRequest("ping");
    EXPECT_TRUE(m_listener->heard.empty());
    // The third ping has now waited 5001 ms and fails, which is the first failure to be reported.
    // The fourth failure below is reported again, so the listener hears each one from the third
    // on.
    m_clock.advance(std::chrono::milliseconds(5001));
    m_proxy.processData();
    EXPECT_EQ(m_listener->heard, std::vector<std::string>{"not responding"});
    const std::string fourth = nextRequest("ping");
    m_clock.advance(std::chrono::milliseconds(5001));
    m_proxy.processData();
    EXPECT_EQ(m_listener->heard.size(), 2U);
    const std::string fifth = nextRequest("ping");
    // A successful ping starts the count anew.
    bool marked = false;
    m_dispatcher->registerOnNotificationCallback("marker", [&](const JsonRpcDispatcher::Params&) { marked = true; });
    // The marker follows the ping's answer on the same connection, so once it has been heard the
    // answer has been handled too. Doubled braces are literal ones in the formatted half; the
    // second half is not formatted.
    m_peer.send(fmt::format(R"({{"jsonrpc":"2.0","id":"{}","result":{{}}}})", fifth) + "\n" +
                R"({"jsonrpc":"2.0","method":"marker"})" + "\n");
    ASSERT_TRUE(stepUntil([&] { m_proxy.processData(); }, [&] { return marked; }));
    // The first round fails nothing, as the fifth ping was answered, and only sends the sixth. The
    // second round fails the sixth, and the step after the loop the seventh: two failures, so
    // still two reports. The eighth makes three.
    for (int failure = 0; failure < 2; ++failure) {
        m_clock.advance(std::chrono::milliseconds(5001));
        m_proxy.processData();
        nextRequest("ping");
    }
    m_clock.advance(std::chrono::milliseconds(5001));
    m_proxy.processData();
    EXPECT_EQ(m_listener->heard.size(), 2U);
    nextRequest("ping");
    m_clock.advance(std::chrono::milliseconds(5001));
    m_proxy.processData();
    EXPECT_EQ(m_listener->heard.size(), 3U);
    (void)first;
    (void)fourth;
}

TEST_F(PluginPlatformProxyTest, ShutdownAbortsPendingCallsAndReportsItsOutcome)
{
    m_proxy.Initialize(fundamentals::SupportedPlatform("steam"), Feature::ImportOwnedGames);
    std::vector<std::string> errors;
    // Sender and receiver are one object in the test's thread, so the slot runs directly inside
    // processData and needs no event loop.
    QObject::connect(&m_proxy.ownedGamesImporter(), &external_platforms_fundamentals::OwnedGamesImporter::importError,
                     &m_proxy.ownedGamesImporter(),
                     [&](auto reason, auto&&, auto&&) { errors.push_back(fmt::format("{}", reason)); });
    m_proxy.ownedGamesImporter().importOwnedGames();
    m_proxy.processData();
    // Reading the request proves that the import is under way and unanswered when the shutdown
    // begins.
    nextRequest("import_owned_games");
    m_proxy.Shutdown(m_listener);
    m_proxy.processData();
    // The pending import fails once, in the same step that sends the shutdown request.
    EXPECT_EQ(errors, std::vector<std::string>{"3"});
    nextRequest("shutdown");
    // The shutdown request stays unanswered for 1001 ms, which is reported as a failure.
    m_clock.advance(std::chrono::milliseconds(1001));
    m_proxy.processData();
    EXPECT_EQ(m_listener->heard, std::vector<std::string>{"shutdown failed"});
}

}  // namespace
}  // namespace tolvan::plugin_platform
