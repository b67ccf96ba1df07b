/*
 * Sends messages through both directions of the browser's IPC and checks what arrives and what is
 * logged. The dispatchers write into a RecordingBrowser, which keeps messages for the client and
 * for the page in separate lists, so no engine or page takes part. A LogCapture made before the
 * dispatch holds the log lines, and naming the JsDebug channel there is what makes message
 * contents appear in them. The remaining cases call the page channel's functions directly, with
 * kinds, messages and draggable region reports built by hand.
 */
#include "browser/TCefIPC.h"

#include "browser/internals/engine/PageChannel.h"
#include "browser/tests/BrowserTestSupport.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

namespace tolvan::browser {
namespace {

using internals::engine::ProcessMessage;
using testing_support::RecordingBrowser;

TEST(TCefIPCTest, EveryKindCarriesTheBrowserAndItsNameAgain)
{
    RecordingBrowser browser(42);
    TCefIPCRenderer renderer;
    TCefIPCBrowser client;
    renderer.dispatchDocumentReady(browser, "file:///web/main.html");
    renderer.dispatchMessageToClient(browser, "hello");
    client.dispatchSendToRenderer(browser, "{}");
    client.dispatchInjectIntoRenderer(browser, "script-id", "window.a = 1;");

    ASSERT_EQ(browser.toClient.size(), 2U);
    ASSERT_EQ(browser.toPage.size(), 2U);
    // The client's messages come first and the page's are appended, so the combined order matches
    // names: two kinds towards the client, then two towards the page.
    std::vector<ProcessMessage> all = browser.toClient;
    all.insert(all.end(), browser.toPage.begin(), browser.toPage.end());
    const std::vector<std::string> names = {"documentReady", "messageClient", "sendToJS", "injectJS"};
    for (std::size_t index = 0; index < all.size(); ++index) {
        EXPECT_EQ(all[index].name(), names[index]);
        EXPECT_GE(all[index].size(), 3U);
        // Slot 0 holds the browser's identifier and slot 1 repeats the message name, which leaves
        // slot 2 onwards for the payload. That is why a message with one payload text has at least
        // 3 values.
        EXPECT_EQ(all[index].getInt(0), 42);
        EXPECT_EQ(all[index].getString(1), names[index]);
    }
    EXPECT_EQ(all[0].getString(2), "file:///web/main.html");
    EXPECT_EQ(all[1].getString(2), "hello");
    EXPECT_EQ(all[3].getString(2), "script-id");
    EXPECT_EQ(all[3].getString(3), "window.a = 1;");
    EXPECT_EQ(TCefIPC::DOCUMENT_READY, "documentReady");
    EXPECT_EQ(focusedNodeChangedMessage, "ClientRenderer.FocusedNodeChanged");
}

TEST(TCefIPCTest, SensitiveArgumentsAreMaskedAtEveryDepthInTheLogOnly)
{
    service_library::LogCapture log(8, {"JsDebug"});
    RecordingBrowser browser;
    // Three different values of 40 characters, one for each depth: directly in the arguments, in a
    // nested object, and in an object inside a list. Being different, they let a failure show
    // which depth was missed.
    const std::string token(40, 't');
    const std::string nested = "N" + std::string(38, 'n') + "N";
    const std::string secret = "S" + std::string(38, 's') + "S";
    const std::string json = R"({"Command":"X","Arguments":{"access_token":")" + token + R"(","a":{"Token":")" +
                             nested + R"("},"list":[{"password":")" + secret + R"("}],"plain":"visible"}})";
    TCefIPCBrowser().dispatchSendToRenderer(browser, json);

    ASSERT_EQ(browser.toPage.size(), 1U);
    // The page must get the text unchanged, because the masking applies to the logged copy.
    // Masking the message itself would hand the page unusable tokens.
    EXPECT_EQ(browser.toPage[0].getString(2), json);
    const std::vector<std::string> lines = log.lines();
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& text) {
        return text.find("Sending message to JS: ") != std::string::npos;
    });
    // This must be an ASSERT: the loop below dereferences the iterator, which is not allowed at
    // the end of the list.
    ASSERT_NE(line, lines.end());
    for (const std::string& value : {token, nested, secret}) {
        EXPECT_EQ(line->find(value), std::string::npos) << *line;
        EXPECT_NE(line->find(fundamentals::string_algorithms::obfuscate(value)), std::string::npos) << *line;
    }
    EXPECT_NE(line->find("visible"), std::string::npos);
}

TEST(TCefIPCTest, TextsThatAreNotJsonAreStillSent)
{
    struct Row {
        std::string text;
        bool parseError;
    };
    // Logging must not decide whether a message is sent. The first row cannot be parsed; the
    // others are valid JSON whose arguments are missing, a list, a plain text or very long, and
    // they must not count as parse errors.
    const std::vector<Row> rows = {
        {"not json", true},
        {R"({"Command":"X"})", false},
        {R"({"Command":"X","Arguments":[{"token":"abc"}]})", false},
        {R"({"Command":"X","Arguments":"text"})", false},
        // The client's own text of more values than a page may post.
        {R"({"Arguments":{"keys":[0)" +
             [] {
                 std::string elements;
                 // With the leading 0 this makes 600,001 numbers in one list.
                 for (int index = 0; index < 600'000; ++index) {
                     elements += ",0";
                 }
                 return elements;
             }() +
             "]}}",
         false},
    };
    for (const Row& row : rows) {
        // A new capture and a new browser for each row keep the counts below from adding up across
        // rows.
        service_library::LogCapture log(8, {"JsDebug"});
        RecordingBrowser browser;
        TCefIPCBrowser().dispatchSendToRenderer(browser, row.text);
        ASSERT_EQ(browser.toPage.size(), 1U) << row.text;
        EXPECT_EQ(browser.toPage[0].getString(2), row.text);
        EXPECT_EQ(log.count("Failed parsing JSON message being published to browser."), row.parseError ? 1U : 0U)
            << row.text;
        if (!row.parseError) {
            EXPECT_EQ(log.count("Sending message to JS: " + row.text), 1U) << row.text;
        }
    }
}

TEST(TCefIPCTest, WithoutThePageChannelNothingIsParsedOrLogged)
{
    service_library::LogCapture log(8);
    RecordingBrowser browser;
    // The text is not JSON on purpose. With the channel on, the same text logs a parse failure, so
    // the missing failure line here is the sign that parsing was skipped, while the message still
    // goes out.
    TCefIPCBrowser().dispatchSendToRenderer(browser, "not json");
    EXPECT_EQ(browser.toPage.size(), 1U);
    EXPECT_FALSE(log.contains("Failed parsing JSON"));
    EXPECT_FALSE(log.contains("Sending message to JS"));
}

TEST(TCefIPCTest, ScriptsAreLoggedByIdentifierAndLengthOnly)
{
    service_library::LogCapture log(8, {"JsDebug"});
    RecordingBrowser browser;
    TCefIPCBrowser().dispatchInjectIntoRenderer(browser, "init", "window.secretValue = 'x';");
    // The script window.secretValue = 'x'; has 25 characters. Its length and identifier are enough
    // to follow an injection without putting the script into the log.
    EXPECT_EQ(log.count("Injecting data into JS. Id 'init': 25 characters of script"), 1U);
    EXPECT_FALSE(log.contains("secretValue"));
}

TEST(PageChannelTest, OnlyThePageSidesKindsBecomeMessages)
{
    const auto message = internals::engine::messageFromPage(3, "messageClient", "hi");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->name(), "messageClient");
    EXPECT_EQ(message->getInt(0), 3);
    EXPECT_EQ(message->getString(1), "messageClient");
    EXPECT_EQ(message->getString(2), "hi");
    // Kinds that travel towards the page are refused when they come from it, and the comparison is
    // case-sensitive: MessageClient is not messageClient.
    for (const char* kind : {"sendToJS", "injectJS", "MessageClient", "", "other"}) {
        EXPECT_FALSE(internals::engine::messageFromPage(3, kind, "x").has_value()) << kind;
    }
    ProcessMessage toPage("injectJS");
    toPage.setString(1, "injectJS");
    toPage.setString(2, "id");
    toPage.setString(3, "code");
    const internals::engine::PageDelivery delivery = internals::engine::deliveryToPage(toPage);
    EXPECT_EQ(delivery.kind, "injectJS");
    // Slots 2 and 3 of the message become first and second. Slot 0 is left unset here and the
    // delivery does not need it.
    EXPECT_EQ(delivery.first, "id");
    EXPECT_EQ(delivery.second, "code");
}

TEST(ProcessMessageTest, ValuesOfAnotherTypeOrMissingReadEmpty)
{
    ProcessMessage message("m");
    message.setBool(0, true);
    // Setting slot 2 grows the message to 3 values and leaves slot 1 as a gap. The gap and index
    // 5, past the end, both read as empty text, and the bool in slot 0 reads as the integer 0, not
    // 1.
    message.setString(2, "x");
    EXPECT_EQ(message.size(), 3U);
    EXPECT_TRUE(message.getBool(0));
    EXPECT_EQ(message.getInt(0), 0);
    EXPECT_EQ(message.getString(1), "");
    EXPECT_EQ(message.getString(5), "");
    EXPECT_FALSE(message.isString(0));
}

}  // namespace
}  // namespace tolvan::browser

namespace tolvan::browser {
namespace {

TEST(PageChannelTest, DraggableRegionReportsAreReadWholeOrNotAtAll)
{
    using internals::engine::DraggableRegion;
    using internals::engine::draggableRegionsFromPage;
    struct Row {
        std::string json;
        std::optional<std::vector<DraggableRegion>> expected;
    };
    // An empty list and nullopt mean different things: the first is a valid report of no regions,
    // the second a refused report. A fraction is accepted and 70.4 becomes 70, but a negative
    // width, four values instead of five, a number beyond the integer range or a quoted number
    // refuses the report. The last row has 16,386 characters and passes, so blanks alone do not
    // refuse it.
    const std::vector<Row> rows = {
        {"[[0,0,1170,40,1],[1100,0,70.4,40,0]]",
         std::vector<DraggableRegion>{{0, 0, 1170, 40, true}, {1100, 0, 70, 40, false}}},
        {"[]", std::vector<DraggableRegion>{}},
        {"[[0,0,-5,40,1]]", std::nullopt},
        {"[[0,0,5,40]]", std::nullopt},
        {"[[1e300,0,5,40,1]]", std::nullopt},
        {"[[\"0\",0,5,40,1]]", std::nullopt},
        {"{\"regions\":[]}", std::nullopt},
        {"not json", std::nullopt},
        {"[" + std::string(1024 * 16, ' ') + "]", std::vector<DraggableRegion>{}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(draggableRegionsFromPage(row.json), row.expected) << row.json.substr(0, 40);
    }
    std::string tooMany = "[";
    // All 1025 entries are valid by themselves, so it is their number that gets the report
    // refused.
    for (int index = 0; index < 1025; ++index) {
        tooMany += (index == 0 ? "" : ",") + std::string("[0,0,1,1,1]");
    }
    EXPECT_EQ(draggableRegionsFromPage(tooMany + "]"), std::nullopt);
}

}  // namespace
}  // namespace tolvan::browser
