/*
 * Runs the dispatcher against a real child process over loopback TCP and checks a normal exchange,
 * a crash and a hang. Each test starts the plug-in with the port of m_server, accepts its
 * connection, registers callbacks, makes calls and then steps processData() until the outcomes are
 * in. The child runs in real time, but call timeouts are measured on m_clock, which moves only
 * when a test advances it.
 */
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/PluginTransportSocket.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "plugin_platform/tests/TestPluginProcess.h"
#include "test_support/ManualClock.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::plugin_platform {
namespace {

using internals::JsonRpcDispatcher;
using internals::JsonRpcErrorInternalType;
using internals::JsonRpcErrorMessage;
using test::stepUntil;
using test::TestPluginProcess;

// Turns the end of a call into one line of text, so that a test can compare all outcomes in one
// go. It keeps a reference: the vector must outlive the listener, which holds here because the
// vector is a fixture member and the dispatcher a local of the test.
class OutcomeListener : public internals::JsonRpcResponseListener {
public:
    explicit OutcomeListener(std::vector<std::string>& outcomes) : m_outcomes(outcomes) {}
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        m_outcomes.push_back("ok " + JsonRpcDispatcher::formatRpcParams(result, false));
    }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        m_outcomes.push_back(fmt::format("error {} {}", code, message.str()));
    }

private:
    std::vector<std::string>& m_outcomes;
};

// A listening socket on loopback and the dispatcher of the one plug-in that connects to it.
class TestPluginTest : public ::testing::Test {
protected:
    // Call it after the plug-in was started. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    std::shared_ptr<JsonRpcDispatcher> acceptPlugin()
    {
        m_server.setReceiveTimeout(Poco::Timespan(60, 0));
        EXPECT_TRUE(m_server.poll(Poco::Timespan(60, 0), Poco::Net::Socket::SELECT_READ));
        auto transport = std::make_unique<internals::PluginTransportSocket>(m_server.acceptConnection());
        return std::make_shared<JsonRpcDispatcher>(std::move(transport), m_clock, 8);
    }

    // Port 0 lets the system pick a free port, which address().port() then reports. The socket
    // listens from construction on, so the child can connect before acceptPlugin() runs.
    Poco::Net::ServerSocket m_server{Poco::Net::SocketAddress("127.0.0.1", 0)};
    test_support::ManualSteadyClock m_clock;
    std::vector<std::string> m_outcomes;
};

TEST_F(TestPluginTest, ARealPluginAnswersItsScriptAndItsNotificationsArrive)
{
    // The first script line is sent right after connecting; the two others wait for a request of
    // their method.
    TestPluginProcess plugin(m_server.address().port(),
                             {R"({"send":{"jsonrpc":"2.0","method":"hello","params":{"t":"$TOKEN"}}})",
                              R"({"on":"echo","result":{"r":1},"then":[{"jsonrpc":"2.0","method":"after"}]})",
                              R"({"on":"fail","error":{"code":600,"message":"busy"}})"},
                             "tok");
    auto dispatcher = acceptPlugin();
    std::vector<std::string> notes;
    // "hello" may reach the socket before this registration. It is not lost, because incoming
    // lines are handled in processData(), which has not run yet.
    dispatcher->registerOnNotificationCallback("hello", [&](const JsonRpcDispatcher::Params& params) {
        notes.push_back(JsonRpcDispatcher::formatRpcParams(params, false));
    });
    dispatcher->registerOnNotificationCallback("after",
                                               [&](const JsonRpcDispatcher::Params&) { notes.push_back("after"); });
    dispatcher->callMethod("echo", {}, std::make_shared<OutcomeListener>(m_outcomes), std::chrono::minutes(1), false);
    dispatcher->callMethod("fail", {}, std::make_shared<OutcomeListener>(m_outcomes), std::chrono::minutes(1), false);
    ASSERT_TRUE(
        stepUntil([&] { dispatcher->processData(); }, [&] { return m_outcomes.size() == 2 && notes.size() == 2; }));
    EXPECT_EQ(m_outcomes, (std::vector<std::string>{R"(ok {"r":1})", "error 600 busy"}));
    EXPECT_EQ(notes, (std::vector<std::string>{R"({"t":"tok"})", "after"}));
    // The plug-in appends a line to its file before it answers, so with both outcomes in, the
    // first request is certain to be there.
    EXPECT_EQ(plugin.received().front(), R"({"id":"0","jsonrpc":"2.0","method":"echo","params":{}})");
}

TEST_F(TestPluginTest, APluginThatCrashesAbortsItsCalls)
{
    // "silent" suppresses the answer, so the child aborts with the call still open.
    TestPluginProcess plugin(m_server.address().port(), {R"({"on":"first","crash":true,"silent":true})"});
    auto dispatcher = acceptPlugin();
    bool closed = false;
    dispatcher->registerOnTransportClosed([&] { closed = true; });
    dispatcher->callMethod("first", {}, std::make_shared<OutcomeListener>(m_outcomes), std::chrono::minutes(1), false);
    dispatcher->callMethod("second", {}, std::make_shared<OutcomeListener>(m_outcomes), std::chrono::minutes(1), false);
    ASSERT_TRUE(stepUntil([&] { dispatcher->processData(); }, [&] { return m_outcomes.size() == 2; }));
    EXPECT_TRUE(closed);
    // The lost connection ends both calls, also "second", for which the script has no rule.
    EXPECT_EQ(m_outcomes, (std::vector<std::string>{"error -32001 Aborted", "error -32001 Aborted"}));
    const int status = plugin.waitForExit();
    // abort() ends the child by a signal, not by an exit status.
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(TestPluginTest, APluginThatHangsLetsItsCallsTimeOut)
{
    TestPluginProcess plugin(m_server.address().port(), {R"({"on":"first","hang":true,"silent":true})"});
    auto dispatcher = acceptPlugin();
    dispatcher->callMethod("first", {}, std::make_shared<OutcomeListener>(m_outcomes), std::chrono::milliseconds(5000),
                           false);
    // Wait until the child has logged the request, so that the call has really gone out before the
    // clock moves.
    ASSERT_TRUE(stepUntil([&] { dispatcher->processData(); }, [&] { return !plugin.received().empty(); }));
    // One millisecond past the limit of 5000, so the next processData() must expire the call.
    m_clock.advance(std::chrono::milliseconds(5001));
    dispatcher->processData();
    EXPECT_EQ(m_outcomes, std::vector<std::string>{"error -32000 Timeout"});
}

}  // namespace
}  // namespace tolvan::plugin_platform
