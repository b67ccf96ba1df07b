#include "frontend_communication/MessageFromBrowserDispatcher.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/CommandErrorMessageSender.h"
#include "frontend_communication/tests/FrontendTestSupport.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::frontend_communication {
namespace {

using testing_support::FrontendFixture;

struct DispatcherCall {
    std::string handler;
    const Poco::JSON::Object* arguments;
};

// Enters one callback per filter that records its own name and the arguments it was given, then runs
// an optional body.
class FilterHandler : public CommandHandler {
public:
    FilterHandler(MessageSender& sender, std::string name, std::vector<DispatcherCall>& calls,
                  std::vector<BrowserMessageFilter> filters)
        : CommandHandler(sender), m_name(std::move(name)), m_calls(calls), m_filters(std::move(filters))
    {
    }

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override
    {
        for (const auto& filter : m_filters) {
            callbacks[filter] = [this](Poco::SharedPtr<Poco::JSON::Object> arguments) {
                m_calls.push_back({m_name, arguments.get()});
                if (body) {
                    body(arguments);
                }
            };
        }
    }

    std::function<void(const Poco::SharedPtr<Poco::JSON::Object>&)> body;

private:
    std::string m_name;
    std::vector<DispatcherCall>& m_calls;
    std::vector<BrowserMessageFilter> m_filters;
};

class MessageFromBrowserDispatcherTest : public ::testing::Test, public FrontendFixture {
protected:
    std::vector<std::string> calledHandlers() const
    {
        std::vector<std::string> names;
        for (const auto& call : calls) {
            names.push_back(call.handler);
        }
        return names;
    }

    std::vector<DispatcherCall> calls;
    FilterHandler h1{page, "h1", calls, {BrowserMessageFilter::ForCommand("X")}};
    FilterHandler h2{page, "h2", calls, {BrowserMessageFilter::ForCommand("X"), BrowserMessageFilter::ForCommand("Y")}};
};

TEST_F(MessageFromBrowserDispatcherTest, EveryHandlerOfACommandHearsItInRegistrationOrderWithTheSameArguments)
{
    dispatcher.registerPageHandler(h1);
    dispatcher.registerPageHandler(h2);
    send(R"({"Command":"X","Arguments":{"a":1}})");
    ASSERT_THAT(calledHandlers(), ::testing::ElementsAre("h1", "h2"));
    ASSERT_NE(calls[0].arguments, nullptr);
    EXPECT_EQ(calls[0].arguments, calls[1].arguments);

    calls.clear();
    dispatcher.unregisterPageHandler(h1);
    send(R"({"Command":"X","Arguments":{"a":1}})");
    send(R"({"Command":"Y"})");
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h2", "h2"));
    EXPECT_EQ(calls[1].arguments, nullptr);

    calls.clear();
    dispatcher.clear();
    send(R"({"Command":"X"})");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.contains("No handler for frontend command Command/X"));
}

TEST_F(MessageFromBrowserDispatcherTest, AStoreReleaseKeyNarrowsTheLookupToItsProductAndAnyOtherKeyDoesNot)
{
    dispatcher.registerPageHandler(h1);
    send(R"({"Command":"X","GameReleaseKey":"qov_5"})");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.contains("No handler for frontend command Command/X"));
    EXPECT_TRUE(log.contains("No handler for frontend command GameReleaseKey/qov_5"));

    log.clear();
    send(R"({"Command":"X","GameReleaseKey":"steam_5"})");
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h1"));
    EXPECT_FALSE(log.contains("No handler for frontend command Command/X"));
    EXPECT_TRUE(log.contains("No handler for frontend command GameReleaseKey/steam_5"));
}

TEST_F(MessageFromBrowserDispatcherTest, ALegacyGameIdAndOtherMembersFormLookupsOfTheirOwn)
{
    FilterHandler forProduct{
        page, "product", calls, {BrowserMessageFilter("Command", "X", fundamentals::ProductId("7"))}};
    FilterHandler gameView{
        page, "view", calls, {BrowserMessageFilter::ForGameViewCommand("Open", fundamentals::ProductId("7"))}};
    dispatcher.registerPageHandler(h1);
    dispatcher.registerPageHandler(forProduct);
    dispatcher.registerPageHandler(gameView);
    send(R"({"Command":"X","GameId":7,"E":"y"})");
    send(R"({"GameViewCommand":"Open","GameReleaseKey":"qov_7"})");
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("product", "view"));
    EXPECT_TRUE(log.contains("No handler for frontend command E/y"));
    EXPECT_FALSE(log.contains("No handler for frontend command GameId"));

    log.clear();
    send("{}");
    send(R"({"Arguments":{"a":1},"GameId":3})");
    EXPECT_FALSE(log.contains("No handler"));
    EXPECT_EQ(log.count("Received message from JS: "), 2U);
}

TEST_F(MessageFromBrowserDispatcherTest, ACallbackThatChangesTheRegistrationsDoesNotDisturbTheMessageBeingDispatched)
{
    dispatcher.registerPageHandler(h1);
    dispatcher.registerPageHandler(h2);
    h1.body = [this](const Poco::SharedPtr<Poco::JSON::Object>&) {
        dispatcher.unregisterPageHandler(h2);
        dispatcher.registerPageHandler(h2);
    };
    send(R"({"Command":"X"})");
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h1", "h2"));
}

class DispatcherBadInputTest : public MessageFromBrowserDispatcherTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(DispatcherBadInputTest, IsLoggedAndReportedOnceAndTheNextMessageIsDispatched)
{
    dispatcher.registerPageHandler(h1);
    send(GetParam());
    EXPECT_TRUE(calls.empty());
    const auto records = log.records();
    std::size_t errors = 0;
    for (const auto& record : records) {
        if (record.priority == 3) {
            ++errors;
            EXPECT_THAT(record.text,
                        ::testing::HasSubstr("MessageFromBrowserDispatcher failed parsing JSON from browser"));
        }
    }
    EXPECT_EQ(errors, 1U);
    const auto sent = reports->reports();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].type(), "Parsing-FronEnd-Response-Failed");
    EXPECT_EQ(sent[0].properties().at("context"), "MessageFromBrowserDispatcher::dispatch");
    EXPECT_EQ(sent[0].properties().at("message"), GetParam());

    send(R"({"Command":"X"})");
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h1"));
}

INSTANTIATE_TEST_SUITE_P(Texts, DispatcherBadInputTest,
                         ::testing::Values("[1,2]", R"({"Command":)", "", "7",
                                           R"({"Command":"X","GameReleaseKey":"_"})"));

// A throwing callback of any standard kind stops the message, never the service step.
class DispatcherThrowingCallbackTest : public MessageFromBrowserDispatcherTest,
                                       public ::testing::WithParamInterface<std::function<void()>> {};

TEST_P(DispatcherThrowingCallbackTest, IsLoggedAndReportedAndLaterCallbacksOfTheMessageDoNotRun)
{
    h1.body = [](const Poco::SharedPtr<Poco::JSON::Object>&) { GetParam()(); };
    dispatcher.registerPageHandler(h1);
    dispatcher.registerPageHandler(h2);
    EXPECT_NO_THROW(send(R"({"Command":"X"})"));
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h1"));
    EXPECT_TRUE(log.contains("MessageFromBrowserDispatcher failed parsing JSON from browser"));
    EXPECT_EQ(reports->reports().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Errors, DispatcherThrowingCallbackTest,
                         ::testing::Values([] { throw error_handling::TracedError("traced"); },
                                           [] { throw std::runtime_error("standard"); },
                                           [] { throw Poco::NullPointerException(); }));

TEST_F(MessageFromBrowserDispatcherTest, TheReceiveLineCarriesTheFirstHundredBytesAndThreeDots)
{
    const std::string text = R"({"Command":"Z","Arguments":{"text":")" + std::string(250 - 39, 'a') + R"("}})";
    ASSERT_EQ(text.size(), 250U);
    send(text);
    EXPECT_TRUE(log.contains("Received message from JS: " + text.substr(0, 100) + "..."));
    EXPECT_FALSE(log.contains(text.substr(0, 101)));
}

TEST_F(MessageFromBrowserDispatcherTest, ABranchPasswordReachesNeitherTheLogNorAReportWhenItsCommandFails)
{
    h1.body = [](const Poco::SharedPtr<Poco::JSON::Object>& arguments) {
        throw error_handling::TracedError("Refused " + arguments->getValue<std::string>("branchPassword") +
                                          " as branchPassword");
    };
    dispatcher.registerPageHandler(h1);
    send(R"({"Command":"X","Arguments":{"branch":"beta","branchPassword":"s3cret"}})");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_TRUE(log.contains("MessageFromBrowserDispatcher failed parsing JSON from browser"));
    EXPECT_TRUE(log.contains("Received message from JS: "));
    EXPECT_FALSE(anyLineHolds("s3cret"));
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_FALSE(anyReportHolds("s3cret"));
}

TEST_F(MessageFromBrowserDispatcherTest, AFailedCommandBecomesFrontendRequestFailedWithItsArgumentsAndError)
{
    const CommandErrorMessageSender sender(page);
    Poco::JSON::Object arguments;
    arguments.set("unitType", "Games");
    publisher.publishAction<communication::SendCommandErrorMessageAction>("GetStatistics", arguments, "boom",
                                                                          fundamentals::nullOpt);
    Poco::JSON::Object data;
    data.set("n", 1);
    publisher.publishAction<communication::SendCommandErrorMessageAction>("Other", arguments, "bad", data);
    pump();
    ASSERT_EQ(page.messages.size(), 2U);
    EXPECT_EQ(page.messages[0], R"({"Arguments":{"data":null,"error":"boom","requestedArguments":{"unitType":"Games"},)"
                                R"("requestedCommand":"GetStatistics"},"Command":"FrontendRequestFailed"})");
    EXPECT_THAT(page.messages[1], ::testing::HasSubstr(R"("data":{"n":1})"));
    EXPECT_TRUE(log.contains("Sending FrontendRequestFailed command to frontend with command 'GetStatistics' and "
                             "arguments '{\"unitType\":\"Games\"}', error: 'boom', data: '<NULL>'."));
}

}  // namespace
}  // namespace tolvan::frontend_communication
