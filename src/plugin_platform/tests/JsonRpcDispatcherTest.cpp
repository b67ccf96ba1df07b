#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/FromJsonArray.h"
#include "plugin_platform/tests/PluginPeer.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <Poco/JSON/Parser.h>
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
using internals::JsonRpcResponseListener;
using test::PluginPeer;
using test::stepUntil;

// Every outcome of a call, as one line: "ok <result>" or "error <code> <type> <message>".
class RecordingListener : public JsonRpcResponseListener {
public:
    explicit RecordingListener(std::vector<std::string>& outcomes, std::string name = {})
        : m_outcomes(outcomes), m_name(std::move(name))
    {
    }

    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        m_outcomes.push_back(m_name + "ok " + JsonRpcDispatcher::formatRpcParams(result, false));
    }
    void responseError(long long code, const JsonRpcErrorInternalType& type, const JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        m_outcomes.push_back(fmt::format("{}error {} {} {}", m_name, code, type.str(), message.str()));
    }

private:
    std::vector<std::string>& m_outcomes;
    std::string m_name;
};

Poco::JSON::Object::Ptr jsonObject(const std::string& text)
{
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

class JsonRpcDispatcherTest : public ::testing::Test {
protected:
    JsonRpcDispatcherTest()
        : m_log(8, {std::string(pluginRpcChannel)}),
          m_dispatcher(std::make_shared<JsonRpcDispatcher>(m_peer.takeTransport(), m_clock, 8))
    {
    }

    std::shared_ptr<RecordingListener> listener(const std::string& name = {})
    {
        return std::make_shared<RecordingListener>(m_outcomes, name);
    }

    // The plug-in's line, then steps until the client answered with a line.
    std::string answerTo(const std::string& line)
    {
        m_peer.send(line + "\n");
        std::string answer;
        EXPECT_TRUE(stepUntil([&] { m_dispatcher->processData(); }, [&] { return m_peer.hasLine(); }));
        return m_peer.receiveLine();
    }

    bool stepUntilOutcomes(std::size_t count)
    {
        return stepUntil([&] { m_dispatcher->processData(); }, [&] { return m_outcomes.size() >= count; });
    }

    service_library::LogCapture m_log;
    test_support::ManualSteadyClock m_clock;
    PluginPeer m_peer;
    std::shared_ptr<JsonRpcDispatcher> m_dispatcher;
    std::vector<std::string> m_outcomes;
};

TEST_F(JsonRpcDispatcherTest, RequestsGoOutInLaterStepsWithinTheLimit)
{
    std::vector<std::string> ids;
    for (int index = 0; index < 10; ++index) {
        ids.push_back(m_dispatcher->callMethod("m", {}, listener(), std::chrono::milliseconds(5000), false));
    }
    EXPECT_EQ(ids.front(), "0");
    EXPECT_EQ(ids[1], "1");
    EXPECT_FALSE(m_peer.hasLine());
    m_dispatcher->processData();
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(m_peer.receiveLine(),
                  fmt::format(R"({{"id":"{}","jsonrpc":"2.0","method":"m","params":{{}}}})", index));
    }
    m_dispatcher->processData();
    EXPECT_FALSE(m_peer.hasLine());

    // The ninth leaves once the first is answered; its time-out starts then.
    m_clock.advance(std::chrono::milliseconds(4000));
    m_peer.send(R"({"jsonrpc":"2.0","id":0,"result":{"a":1}})"
                "\n");
    ASSERT_TRUE(stepUntilOutcomes(1));
    EXPECT_EQ(m_outcomes, std::vector<std::string>{R"(ok {"a":1})"});
    m_dispatcher->processData();
    EXPECT_EQ(m_peer.receiveLine(), R"({"id":"8","jsonrpc":"2.0","method":"m","params":{}})");
    m_clock.advance(std::chrono::milliseconds(1001));
    m_dispatcher->processData();
    ASSERT_EQ(m_outcomes.size(), 8U);
    EXPECT_EQ(m_outcomes[1], "error -32000  Timeout");
    m_clock.advance(std::chrono::milliseconds(4000));
    m_dispatcher->processData();
    EXPECT_EQ(m_outcomes.size(), 9U);
    EXPECT_TRUE(m_log.contains("<unknown>: Setting RPC error: id=1, method=m, errorCode=-32000(Timeout)"));
}

TEST_F(JsonRpcDispatcherTest, MalformedLinesGetTheStandardErrorsAndNothingThrows)
{
    struct Row {
        const char* line;
        const char* answer;
    };
    const Row rows[] = {
        {"[1]", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"not json", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","id":4,"method":"m"})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"m"})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":4,"method":null})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"m"})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"unknown"})",
         R"({"error":{"code":-32601,"message":"Method not found"},"id":"7","jsonrpc":"2.0"})"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(answerTo(row.line), row.answer) << row.line;
    }

    m_dispatcher->callMethod("m", {}, listener(), std::chrono::milliseconds(5000), false);
    m_dispatcher->callMethod("m", {}, listener(), std::chrono::milliseconds(5000), false);
    m_dispatcher->processData();
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","error":"broken"})"
                "\n"
                R"({"jsonrpc":"2.0","id":"1"})"
                "\n"
                R"({"jsonrpc":"2.0","id":"9","result":{}})"
                "\n"
                R"({"jsonrpc":"2.0","result":{}})"
                "\n");
    ASSERT_TRUE(stepUntilOutcomes(1));
    ASSERT_TRUE(stepUntil([&] { m_dispatcher->processData(); },
                          [&] { return m_log.contains("Bad JSON-RPC response: no method name nor id"); }));
    EXPECT_EQ(m_outcomes, std::vector<std::string>{"error -32603  Internal error"});
    EXPECT_TRUE(m_log.contains("<unknown>: Bad JSON-RPC response: no result nor error field"));
    EXPECT_TRUE(m_log.contains("<unknown>: JSON-RPC request id '9' does not exist."));
    // The call answered with neither result nor error is forgotten: it never times out.
    m_clock.advance(std::chrono::hours(1));
    m_dispatcher->processData();
    EXPECT_EQ(m_outcomes.size(), 1U);
}

TEST_F(JsonRpcDispatcherTest, AnswersMatchTheirCallsByIdTextAndCarryTheErrorParts)
{
    m_dispatcher->setPluginDescription("steam");
    for (int index = 0; index < 4; ++index) {
        m_dispatcher->callMethod("m" + std::to_string(index), {}, listener(std::to_string(index) + ":"),
                                 std::chrono::milliseconds(5000), false);
    }
    m_dispatcher->processData();
    m_peer.send(
        R"({"jsonrpc":"2.0","id":3,"result":{"x":"y"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":"1","error":{"code":101,"message":"down","internal_type":"NetworkError","data":{"d":1}}})"
        "\n");
    ASSERT_TRUE(stepUntilOutcomes(2));
    EXPECT_EQ(m_outcomes, (std::vector<std::string>{R"(3:ok {"x":"y"})", "1:error 101 NetworkError down"}));
    EXPECT_TRUE(m_log.contains("<steam>: Received RPC error: id=1, method=m1, errorCode=101(Network error)"));
    EXPECT_EQ(JsonRpcDispatcher::describeErrorCode(600), "Import in progress");
    EXPECT_EQ(JsonRpcDispatcher::describeErrorCode(102), "Unknown error");
}

TEST_F(JsonRpcDispatcherTest, TheEndOfTheConnectionAbortsEveryCallInIdOrderWithinTheStep)
{
    bool closed = false;
    m_dispatcher->registerOnTransportClosed([&] { closed = true; });
    for (int index = 0; index < 11; ++index) {
        const std::string id =
            m_dispatcher->callMethod("m", {}, listener(std::to_string(index) + ":"), std::chrono::hours(1), false);
        if (index != 0 && index != 1 && index != 10) {
            m_dispatcher->cancel(id);
        }
    }
    // The listeners are never called inside callMethod or cancel.
    EXPECT_TRUE(m_outcomes.empty());
    m_dispatcher->processData();
    EXPECT_EQ(m_outcomes.size(), 8U);
    m_outcomes.clear();
    m_peer.send("\n");
    ASSERT_TRUE(stepUntilOutcomes(1));
    EXPECT_TRUE(closed);
    EXPECT_EQ(m_outcomes, (std::vector<std::string>{"0:error -32001  Aborted", "1:error -32001  Aborted",
                                                    "10:error -32001  Aborted"}));
    EXPECT_FALSE(m_dispatcher->cancel("0"));
}

TEST_F(JsonRpcDispatcherTest, AnAnswerArrivingBeforeTheSweepWinsOverTheCancellation)
{
    const std::string id = m_dispatcher->callMethod("m", {}, listener(), std::chrono::hours(1), false);
    m_dispatcher->processData();
    EXPECT_TRUE(m_dispatcher->cancel(id));
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":{}})"
                "\n");
    ASSERT_TRUE(stepUntilOutcomes(1));
    EXPECT_EQ(m_outcomes, std::vector<std::string>{"ok {}"});
}

TEST_F(JsonRpcDispatcherTest, HandlersAnswerOnceAndNotificationsReachTheirHandlers)
{
    std::shared_ptr<JsonRpcResponseListener> kept;
    m_dispatcher->registerOnMethodCallCallback(
        "twice", [&](const JsonRpcDispatcher::Params&, const std::shared_ptr<JsonRpcResponseListener>& responder) {
            responder->responseSuccess(jsonObject(R"({"n":1})"));
            responder->responseSuccess(jsonObject(R"({"n":2})"));
        });
    m_dispatcher->registerOnMethodCallCallback(
        "throws", [](const JsonRpcDispatcher::Params&, const std::shared_ptr<JsonRpcResponseListener>&) {
            throw std::runtime_error("handler failed");
        });
    m_dispatcher->registerOnMethodCallCallback(
        "later", [&](const JsonRpcDispatcher::Params&, const std::shared_ptr<JsonRpcResponseListener>& responder) {
            kept = responder;
        });
    std::vector<std::string> heard;
    m_dispatcher->registerOnNotificationCallback("note", [&](const JsonRpcDispatcher::Params& params) {
        heard.push_back(JsonRpcDispatcher::formatRpcParams(params, false));
    });

    EXPECT_EQ(answerTo(R"({"jsonrpc":"2.0","id":7,"method":"twice"})"),
              R"({"id":"7","jsonrpc":"2.0","result":{"n":1}})");
    m_dispatcher->processData();
    EXPECT_FALSE(m_peer.hasLine());
    EXPECT_EQ(m_log.count("Responder id 7 already responded"), 1U);
    EXPECT_EQ(answerTo(R"({"jsonrpc":"2.0","id":"x","method":"throws"})"),
              R"({"error":{"code":-32603,"message":"Internal error"},"id":"x","jsonrpc":"2.0"})");
    EXPECT_TRUE(m_log.contains("<unknown>: Method 'throws' called via RPC throws exception handler failed"));

    m_peer.send(R"({"jsonrpc":"2.0","id":8,"method":"later"})"
                "\n"
                R"({"jsonrpc":"2.0","method":"note","params":{"k":"v"}})"
                "\n"
                R"({"jsonrpc":"2.0","method":"unheard"})"
                "\n");
    ASSERT_TRUE(stepUntil([&] { m_dispatcher->processData(); }, [&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{R"({"k":"v"})"});
    ASSERT_NE(kept, nullptr);
    kept->responseError(600, JsonRpcErrorInternalType("hidden"), JsonRpcErrorMessage("busy"), jsonObject(R"({"z":0})"));
    EXPECT_EQ(m_peer.receiveLine(),
              R"({"error":{"code":600,"data":{"z":0},"message":"busy"},"id":"8","jsonrpc":"2.0"})");

    m_dispatcher->notify("hello", jsonObject(R"({"b":2,"a":1})"), false);
    m_dispatcher->notify("bare", {}, false);
    EXPECT_EQ(m_peer.receiveLine(), R"({"jsonrpc":"2.0","method":"hello","params":{"a":1,"b":2}})");
    EXPECT_EQ(m_peer.receiveLine(), R"({"jsonrpc":"2.0","method":"bare","params":{}})");

    // A responder that outlives its dispatcher sends nothing.
    m_dispatcher.reset();
    kept = std::make_shared<JsonRpcDispatcher::JsonRpcResponder>(nullptr, "9", true, false);
    kept->responseSuccess({});
}

TEST_F(JsonRpcDispatcherTest, EveryHandlerOfANotificationHearsItInOrderAndAnEmptyOneRemovesThemAll)
{
    std::vector<std::string> heard;
    m_dispatcher->registerOnNotificationCallback("friend_added",
                                                 [&](const JsonRpcDispatcher::Params&) { heard.push_back("friends"); });
    m_dispatcher->registerOnNotificationCallback("friend_added", [&](const JsonRpcDispatcher::Params&) {
        heard.push_back("throws");
        throw std::runtime_error("handler failed");
    });
    m_dispatcher->registerOnNotificationCallback("friend_added",
                                                 [&](const JsonRpcDispatcher::Params&) { heard.push_back("users"); });
    m_peer.send(R"({"jsonrpc":"2.0","method":"friend_added","params":{}})"
                "\n");
    ASSERT_TRUE(stepUntil([&] { m_dispatcher->processData(); }, [&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"friends", "throws", "users"}));
    EXPECT_EQ(m_log.count("Notification 'friend_added' called via RPC throws exception handler failed"), 1U);

    m_dispatcher->registerOnNotificationCallback("friend_added", {});
    m_dispatcher->registerOnNotificationCallback("marker",
                                                 [&](const JsonRpcDispatcher::Params&) { heard.push_back("marker"); });
    m_peer.send(R"({"jsonrpc":"2.0","method":"friend_added","params":{}})"
                "\n"
                R"({"jsonrpc":"2.0","method":"marker","params":{}})"
                "\n");
    ASSERT_TRUE(stepUntil([&] { m_dispatcher->processData(); }, [&] { return heard.size() == 4; }));
    EXPECT_EQ(heard.back(), "marker");
}

TEST_F(JsonRpcDispatcherTest, SensitiveValuesAreLoggedMasked)
{
    EXPECT_EQ(JsonRpcDispatcher::formatRpcParams(jsonObject(R"({"b":null,"a":"xyz"})"), true),
              R"({"a": "***len=3***", "b": "***len=0***"})");
    EXPECT_EQ(JsonRpcDispatcher::formatRpcParams(jsonObject(R"({"o":{"k":1},"n":12})"), true),
              R"({"n": "***len=2***", "o": "***len=7***"})");
    EXPECT_EQ(JsonRpcDispatcher::formatRpcParams({}, true), "{}");

    m_dispatcher->callMethod("pass_login_credentials", jsonObject(R"({"password":"hunter2secret"})"), listener(),
                             std::chrono::seconds(5), true);
    m_dispatcher->processData();
    EXPECT_EQ(m_peer.receiveLine(),
              R"({"id":"0","jsonrpc":"2.0","method":"pass_login_credentials","params":{"password":"hunter2secret"}})");
    m_peer.send(R"({"jsonrpc":"2.0","id":"0","result":{"token":"tok3nvalue"}})"
                "\n"
                R"({"jsonrpc":"2.0","method":"store_credentials","params":{"refresh":"r3fr3sh"}})"
                "\n");
    ASSERT_TRUE(stepUntilOutcomes(1));
    ASSERT_TRUE(stepUntil([&] { m_dispatcher->processData(); },
                          [&] { return m_log.contains("Received RPC notification: name=store_credentials"); }));
    for (const char* secret : {"hunter2secret", "tok3nvalue", "r3fr3sh"}) {
        EXPECT_FALSE(m_log.contains(secret)) << secret;
    }
    EXPECT_TRUE(m_log.contains(R"(params={"password": "***len=13***"})"));
}

TEST(FromJsonArrayTest, ParsesEveryElementOrNothing)
{
    const auto parse = [](const Poco::SharedPtr<Poco::JSON::Object>& element) { return element->getValue<int>("v"); };
    Poco::JSON::Parser parser;
    const auto good = parser.parse(R"([{"v":1},{"v":2}])").extract<Poco::JSON::Array::Ptr>();
    EXPECT_EQ(internals::fromJsonArray<int>(good, parse), (std::vector<int>{1, 2}));
    Poco::JSON::Parser second;
    const auto bad = second.parse(R"([{"v":1},2])").extract<Poco::JSON::Array::Ptr>();
    EXPECT_THROW(internals::fromJsonArray<int>(bad, parse), error_handling::TracedError);
    EXPECT_THROW(internals::fromJsonArray<int>({}, parse), Poco::NullPointerException);
    EXPECT_TRUE(internals::fromJsonArray<int>(Poco::JSON::Array::Ptr(new Poco::JSON::Array), parse).empty());
}

}  // namespace
}  // namespace tolvan::plugin_platform
