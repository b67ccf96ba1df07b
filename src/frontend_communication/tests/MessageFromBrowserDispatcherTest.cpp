/*
 * These tests pass JSON texts to a message dispatcher as if a page had sent them, then check which
 * handlers ran and what was logged, reported or sent back. The fixture supplies the dispatcher,
 * page, log and reports, while the recording handlers append to one shared list, so call order can
 * be compared across handlers. The second half drives a limiter for repeated log lines, first
 * alone and then inside a dispatcher, with a clock that moves only when a test advances it. Its
 * last tests bound what a long or costly text may leave in the log, in a report and in memory.
 */
#include "frontend_communication/MessageFromBrowserDispatcher.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/CommandErrorMessageSender.h"
#include "frontend_communication/tests/FrontendTestSupport.h"
#include "test_support/PeakMemory.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::frontend_communication {
namespace {

using testing_support::FrontendFixture;

// One entry per callback run, in the order the callbacks ran.
struct DispatcherCall {
    std::string handler;
    // Borrowed pointer that doesn't keep the object alive, so the tests only compare it with null
    // or with another entry once the dispatch is over. It is null when the message had no
    // Arguments.
    const Poco::JSON::Object* arguments;
};

// Enters one callback per filter that records its own name and the arguments it was given, then runs
// an optional body.
class FilterHandler : public CommandHandler {
public:
    // The list is held by reference and must outlive the handler. Several handlers share one list,
    // which is how a test sees their relative order.
    FilterHandler(MessageSender& sender, std::string name, std::vector<DispatcherCall>& calls,
                  std::vector<BrowserMessageFilter> filters)
        : CommandHandler(sender), m_name(std::move(name)), m_calls(calls), m_filters(std::move(filters))
    {
    }

    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override
    {
        for (const auto& filter : m_filters) {
            // The callback captures this, so the handler must stay alive for as long as a message
            // can still reach it through its registration.
            callbacks[filter] = [this](Poco::SharedPtr<Poco::JSON::Object> arguments) {
                // The call is recorded before the body runs, so a body that throws still leaves
                // its entry. The tests with throwing callbacks rely on this order.
                m_calls.push_back({m_name, arguments.get()});
                if (body) {
                    body(arguments);
                }
            };
        }
    }

    // Left empty by default, in which case the callback only records. A test may set it before or
    // after registering the handler, because it is looked up at each call.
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

    // Declared before the handlers that refer to it, so it is built before them and destroyed
    // after them.
    std::vector<DispatcherCall> calls;
    FilterHandler h1{page, "h1", calls, {BrowserMessageFilter::ForCommand("X")}};
    // Shares X with h1 but is alone on Y, so one fixture covers both a command with two listeners
    // and a command with one.
    FilterHandler h2{page, "h2", calls, {BrowserMessageFilter::ForCommand("X"), BrowserMessageFilter::ForCommand("Y")}};
};

TEST_F(MessageFromBrowserDispatcherTest, EveryHandlerOfACommandHearsItInRegistrationOrderWithTheSameArguments)
{
    dispatcher.registerPageHandler(h1);
    dispatcher.registerPageHandler(h2);
    send(R"({"Command":"X","Arguments":{"a":1}})");
    ASSERT_THAT(calledHandlers(), ::testing::ElementsAre("h1", "h2"));
    ASSERT_NE(calls[0].arguments, nullptr);
    // Both handlers get the same object, not equal copies, so a change made by one callback would
    // be visible to the next.
    EXPECT_EQ(calls[0].arguments, calls[1].arguments);

    calls.clear();
    dispatcher.unregisterPageHandler(h1);
    send(R"({"Command":"X","Arguments":{"a":1}})");
    send(R"({"Command":"Y"})");
    // With h1 gone, X and Y each reach h2 once. The second entry belongs to Y, which was sent
    // without Arguments, hence the null pointer checked next.
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h2", "h2"));
    EXPECT_EQ(calls[1].arguments, nullptr);

    calls.clear();
    dispatcher.clear();
    send(R"({"Command":"X"})");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.contains("No handler for frontend command Command/X"));
}

// With the key qov_5 the lookup of X is tied to product 5, and h1, registered without a product,
// is not found. With steam_5 the lookup stays general and h1 runs. In both cases the key is also
// looked up as a filter of its own, which gives the second log line.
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
    // The numeric GameId 7 matches the filter's product "7", so only the product handler hears X
    // and the general h1 stays silent. E is looked up separately as E/y, whereas GameId only
    // narrows and gets no lookup itself.
    send(R"({"Command":"X","GameId":7,"E":"y"})");
    send(R"({"GameViewCommand":"Open","GameReleaseKey":"qov_7"})");
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("product", "view"));
    EXPECT_TRUE(log.contains("No handler for frontend command E/y"));
    EXPECT_FALSE(log.contains("No handler for frontend command GameId"));

    log.clear();
    send("{}");
    // Arguments and GameId alone form no lookup, so there is nothing to miss: both messages are
    // logged as received and neither leads to a "No handler" line.
    send(R"({"Arguments":{"a":1},"GameId":3})");
    EXPECT_FALSE(log.contains("No handler"));
    EXPECT_EQ(log.count("Received message from JS: "), 2U);
}

TEST_F(MessageFromBrowserDispatcherTest, ACallbackThatChangesTheRegistrationsDoesNotDisturbTheMessageBeingDispatched)
{
    dispatcher.registerPageHandler(h1);
    dispatcher.registerPageHandler(h2);
    // h1 runs first and removes and re-adds h2 while the same message is still being dispatched.
    // h2 must then be called exactly once: neither skipped because it was removed nor called twice
    // because it was added again.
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
        // Records of priority 3 are the ones counted as errors here; other lines, such as the
        // received message, may appear freely.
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
    // Texts this short are reported whole. Longer ones are cut, as the flood tests below check.
    EXPECT_EQ(sent[0].properties().at("message"), GetParam());

    send(R"({"Command":"X"})");
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h1"));
}

// The texts fail at different stages: some are not complete JSON, "[1,2]" and "7" are valid JSON
// but not objects, and the last is a proper object with a malformed release key. That last one
// names a command h1 listens to, yet no callback may run, so the key has to be read before the
// callbacks are.
INSTANTIATE_TEST_SUITE_P(Texts, DispatcherBadInputTest,
                         ::testing::Values("[1,2]", R"({"Command":)", "", "7",
                                           R"({"Command":"X","GameReleaseKey":"_"})"));

// A throwing callback of any standard kind stops the message, never the service step.
class DispatcherThrowingCallbackTest : public MessageFromBrowserDispatcherTest,
                                       public ::testing::WithParamInterface<std::function<void()>> {};

TEST_P(DispatcherThrowingCallbackTest, IsLoggedAndReportedAndLaterCallbacksOfTheMessageDoNotRun)
{
    // GetParam is static in GoogleTest, so the lambda needs no capture. It returns the function
    // that throws, and the second pair of parentheses calls it.
    h1.body = [](const Poco::SharedPtr<Poco::JSON::Object>&) { GetParam()(); };
    dispatcher.registerPageHandler(h1);
    dispatcher.registerPageHandler(h2);
    EXPECT_NO_THROW(send(R"({"Command":"X"})"));
    EXPECT_THAT(calledHandlers(), ::testing::ElementsAre("h1"));
    EXPECT_TRUE(log.contains("MessageFromBrowserDispatcher failed parsing JSON from browser"));
    EXPECT_EQ(reports->reports().size(), 1U);
}

// Poco's exceptions derive from std::exception, as std::runtime_error does, so the cases cover the
// project's own error, a standard one and a library one.
INSTANTIATE_TEST_SUITE_P(Errors, DispatcherThrowingCallbackTest,
                         ::testing::Values([] { throw error_handling::TracedError("traced"); },
                                           [] { throw std::runtime_error("standard"); },
                                           [] { throw Poco::NullPointerException(); }));

TEST_F(MessageFromBrowserDispatcherTest, TheReceiveLineCarriesTheFirstHundredBytesAndThreeDots)
{
    // The fixed parts take 39 bytes, 36 before the filler and 3 after it, so 211 letters bring the
    // text to exactly 250.
    const std::string text = R"({"Command":"Z","Arguments":{"text":")" + std::string(250 - 39, 'a') + R"("}})";
    ASSERT_EQ(text.size(), 250U);
    send(text);
    EXPECT_TRUE(log.contains("Received message from JS: " + text.substr(0, 100) + "..."));
    // One byte more than the limit must not appear in any line, which shows that the cut falls at
    // 100 and not later.
    EXPECT_FALSE(log.contains(text.substr(0, 101)));
}

TEST_F(MessageFromBrowserDispatcherTest, ABranchPasswordReachesNeitherTheLogNorAReportWhenItsCommandFails)
{
    // The error text itself repeats the password, so masking the message alone is not enough: the
    // exception's text has to be masked too before it is logged or reported.
    h1.body = [](const Poco::SharedPtr<Poco::JSON::Object>& arguments) {
        throw error_handling::TracedError("Refused " + arguments->getValue<std::string>("branchPassword") +
                                          " as branchPassword");
    };
    dispatcher.registerPageHandler(h1);
    // The whole message is 71 bytes, below the hundred that the receive line keeps, so the
    // password is absent there because it was masked and not because it was cut off.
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
    // Never used by name again, but it has to exist while the actions are published and pumped,
    // since it turns them into messages for the page.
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
    // Poco's JSON object sorts its keys by default, which is why Arguments precedes Command and
    // data comes first inside it. Missing data is sent to the page as null and logged as '<NULL>'.
    EXPECT_EQ(page.messages[0], R"({"Arguments":{"data":null,"error":"boom","requestedArguments":{"unitType":"Games"},)"
                                R"("requestedCommand":"GetStatistics"},"Command":"FrontendRequestFailed"})");
    EXPECT_THAT(page.messages[1], ::testing::HasSubstr(R"("data":{"n":1})"));
    EXPECT_TRUE(log.contains("Sending FrontendRequestFailed command to frontend with command 'GetStatistics' and "
                             "arguments '{\"unitType\":\"Games\"}', error: 'boom', data: '<NULL>'."));
}

}  // namespace
}  // namespace tolvan::frontend_communication

namespace tolvan::frontend_communication {
namespace {

// A clock the test moves by hand.
struct LimiterClock {
    std::chrono::steady_clock::time_point now{};
    // The returned function reads now through this at each call, so moving now takes effect at
    // once. The struct must therefore outlive the limiter or dispatcher that holds the function,
    // and must not be moved.
    RepeatedLineLimiter::Clock clock()
    {
        return [this] { return now; };
    }
};

TEST(RepeatedLineLimiterTest, ALineRepeatedWithinASecondIsWrittenOnceAndItsCountWhenTheSecondIsOver)
{
    LimiterClock time;
    RepeatedLineLimiter limiter(time.clock());
    struct Step {
        int afterMilliseconds;
        const char* line;
        std::vector<std::string> written;
    };
    const std::string countOfA2 = RepeatedLineLimiter::countLine("a", 2);
    // The delays add up: "a" is written at 0 and held back at 100 and 999, then at 1000 its count
    // of 2 comes out before the new line. "b" is written at 200, so its repeat at 1000 is only 800
    // ms old and is held back. Each line thus has its own window, which starts when it is written
    // and is not extended by repeats.
    for (const Step& step : std::vector<Step>{
             {0, "a", {"a"}},
             {100, "a", {}},
             {100, "b", {"b"}},
             {799, "a", {}},
             // A second after "a" was written: its count, and the line again as the first of its window.
             {1, "a", {countOfA2, "a"}},
             {0, "b", {}},
         }) {
        time.now += std::chrono::milliseconds(step.afterMilliseconds);
        EXPECT_EQ(limiter.take(step.line), step.written) << step.line;
    }
    time.now += std::chrono::milliseconds(999);
    // The time is now 1999. The window of "b" ended at 1200, so its one repeat is due. "a",
    // written again at 1000, has had no repeat since, so the flush with true finds nothing left to
    // write.
    EXPECT_EQ(limiter.flush(), std::vector<std::string>{RepeatedLineLimiter::countLine("b", 1)});
    EXPECT_TRUE(limiter.flush(true).empty());
    EXPECT_EQ(countOfA2, "a (and 2 identical lines within a second)");
    EXPECT_EQ(RepeatedLineLimiter::countLine("b", 1), "b (and 1 identical line within a second)");
}

TEST(RepeatedLineLimiterTest, ManyDifferentLinesForgetTheOldestWithItsCount)
{
    LimiterClock time;
    RepeatedLineLimiter limiter(time.clock());
    EXPECT_EQ(limiter.take("first"), std::vector<std::string>{"first"});
    EXPECT_TRUE(limiter.take("first").empty());
    // The clock stands still, so only the number of lines can push one out. "first" and these 15
    // make 16 remembered lines; "new" is the seventeenth and displaces "first", whose held count
    // is written before it is forgotten.
    for (int index = 0; index < 15; ++index) {
        EXPECT_EQ(limiter.take(std::to_string(index)).size(), 1U);
    }
    EXPECT_EQ(limiter.take("new"), (std::vector<std::string>{RepeatedLineLimiter::countLine("first", 1), "new"}));
    // Written as if unseen, although no time has passed, because its entry is gone. The line "0"
    // is displaced in turn, but it had no repeats and so leaves no count.
    EXPECT_EQ(limiter.take("first"), std::vector<std::string>{"first"});
}

class DispatcherFloodTest : public ::testing::Test, public testing_support::FrontendFixture {
protected:
    std::size_t errorLines() const
    {
        std::size_t errors = 0;
        for (const auto& record : log.records()) {
            errors += record.priority == 3 ? 1 : 0;
        }
        return errors;
    }
    // A fixture member, so it outlives the dispatchers that the tests create on its clock.
    LimiterClock time;
};

TEST_F(DispatcherFloodTest, TwoThousandIdenticalBadTextsGiveOneLineAndOneReportThenTheirCount)
{
    {
        // A dispatcher of its own, not the fixture's, because it needs the hand-moved clock and
        // has to be destroyed inside the test to show its final flush.
        MessageFromBrowserDispatcher flooded(time.clock());
        for (int index = 0; index < 2000; ++index) {
            flooded.dispatch("{bad");
        }
        EXPECT_EQ(errorLines(), 1U);
        EXPECT_EQ(reports->reports().size(), 1U);
        time.now += std::chrono::seconds(1);
        // Any later message writes the count of the second that ended.
        flooded.dispatch(R"({"Command":"Nobody"})");
        // The first bad text was written and the other 1999 held back, so the second error line is
        // their count. The unhandled command adds no error line of its own.
        EXPECT_EQ(errorLines(), 2U);
        EXPECT_TRUE(log.contains("(and 1999 identical lines within a second)"));
        flooded.dispatch("{bad");
        flooded.dispatch("{bad");
        EXPECT_EQ(errorLines(), 3U);
        // The line is written again, but a report of the same kind waits for its ten minutes.
        EXPECT_EQ(reports->reports().size(), 1U);
    }
    // Gone, the dispatcher writes what it still held back.
    EXPECT_EQ(errorLines(), 4U);
    EXPECT_TRUE(log.contains("(and 1 identical line within a second)"));
}

TEST_F(DispatcherFloodTest, ALongBadTextIsCutInTheLineAndTheReportAndItsLengthSaid)
{
    MessageFromBrowserDispatcher dispatcher(time.clock());
    // 100 KB of text, with a two-byte letter across the cut.
    const std::string text = "{\"Command\":" + std::string(188, 'x') + "\xC3\xBC" + std::string(100 * 1024, 'y');
    dispatcher.dispatch(text);
    ASSERT_EQ(errorLines(), 1U);
    std::string line;
    for (const auto& record : log.records()) {
        if (record.priority == 3) {
            line = record.text;
        }
    }
    EXPECT_LT(line.size(), 700U) << line.size();
    EXPECT_THAT(line,
                ::testing::HasSubstr("MessageFromBrowserDispatcher failed parsing JSON from browser: {\"Command\":" +
                                     std::string(188, 'x') + "\u2026"));
    // The length given is that of the full text, 102601 bytes, not of the part that was kept.
    EXPECT_THAT(line, ::testing::HasSubstr(fmt::format("the text has {} bytes", text.size())));
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->reports()[0].properties().at("message"), "{\"Command\":" + std::string(188, 'x') + "\u2026");
}

// Joins count copies with commas and no trailing one: 3 copies of "0" give "0,0,0". Reserving the
// space up front avoids repeated reallocation for a million elements.
std::string repeatedElements(std::size_t count, const std::string& element)
{
    std::string text;
    text.reserve(count * (element.size() + 1));
    for (std::size_t index = 0; index < count; ++index) {
        text += index == 0 ? element : "," + element;
    }
    return text;
}

// A page's text that would cost far more as a document than as text is refused by its count before
// a document is built: the line names the bound, and the peak of resident memory grows by a few
// mebibytes and a few copies of the text at most (the documents would take hundreds).
TEST_F(DispatcherFloodTest, APageTextOfMillionsOfValuesIsRefusedBeforeItIsBuilt)
{
    MessageFromBrowserDispatcher dispatcher(time.clock());
    // Each row passes a different bound. The million empty objects also exceed 500000 values, but
    // the size estimate for the document must be reached first, as that is the bound the line
    // names. The last row is only 200000 bytes long and fails on depth alone.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"Command":"X","Arguments":{"ids":[)" + repeatedElements(1'000'000, "0") + "]}}", "500000 values"},
        {R"({"Command":"X","Arguments":{"ids":[)" + repeatedElements(1'000'000, "{}") + "]}}",
         "67108864 bytes its document may take"},
        {std::string(100'000, '[') + std::string(100'000, ']'), "64 levels of nesting"},
    };
    for (const auto& [text, bound] : rows) {
        SCOPED_TRACE(bound);
        // Cleared for each row, so a line left by an earlier row cannot satisfy the check below.
        log.clear();
        // The peak only rises until it is reset, so without this an earlier row's peak could hide
        // growth in this one. All the texts are already built and thus part of the baseline.
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        dispatcher.dispatch(text);
        // The failure's line and report mask and cut copies of the text; the document is never built.
        EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{16} * 1024 * 1024 + 6 * text.size());
        EXPECT_TRUE(log.contains("The message from the page passed the bound of " + bound +
                                 "; it was refused before it was read."))
            << ::testing::PrintToString(log.lines());
    }
}

}  // namespace
}  // namespace tolvan::frontend_communication
