#include "browser/internals/PageBindings.h"
#include "service_library/LogCapture.h"

#include <gmock/gmock.h>

namespace tolvan::browser::internals {
namespace {

// What the bindings did in the page, as lines.
class RecordingPage : public PageBindings::Page {
public:
    void sendToBrowserProcess(const engine::ProcessMessage& message) override
    {
        lines.push_back("client " + std::to_string(message.getInt(0)) + " " + message.getString(1) + " " +
                        message.getString(2));
    }
    void callCallback(const std::string& text) override { lines.push_back("callback " + text); }
    void evaluate(const std::string& id, const std::string& script) override
    {
        lines.push_back("evaluate " + id + " " + script);
    }
    void rememberForLaterFrames(const std::string& id, const std::string& script) override { remembered[id] = script; }
    void forgetRemembered() override { remembered.clear(); }

    std::vector<std::string> lines;
    std::map<std::string, std::string> remembered;
};

engine::ProcessMessage browserMessage(const std::string& kind, const std::string& first, const std::string& second = {})
{
    engine::ProcessMessage message(kind);
    message.setInt(0, 4);
    message.setString(1, kind);
    message.setString(2, first);
    message.setString(3, second);
    return message;
}

TEST(PageBindingsTest, ThePagesCallsFollowTheClientsRules)
{
    RecordingPage page;
    PageBindings bindings(4, "main", page);
    struct Case {
        PageBindings::Call call;
        bool handled;
    };
    const std::vector<Case> cases = {
        {{"registerCallbackWithNative", 1, "", true}, true},
        // Not a function or two arguments: not handled, the earlier registration stays.
        {{"registerCallbackWithNative", 1, "x", false}, false},
        {{"registerCallbackWithNative", 2, "", true}, false},
        {{"sendToClient", 0, "", false}, true},
        {{"sendToClient", 2, "a", false}, true},
        {{"sendToClient", 1, "hi", false}, true},
        {{"tolvanlog", 0, "", false}, true},
        {{"other", 1, "x", false}, false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(bindings.Execute(each.call, "main"), each.handled)
            << each.call.name << " " << each.call.argumentCount;
    }
    EXPECT_EQ(page.lines, (std::vector<std::string>{"client 4 messageClient hi"}));
    EXPECT_EQ(bindings.callbackContext(), "main");

    service_library::LogCapture log(8, {"JsDebug"});
    EXPECT_TRUE(bindings.Execute({"tolvanlog", 1, "password=1", false}, "main"));
    EXPECT_FALSE(log.contains("password=1"));
    EXPECT_TRUE(log.contains("[JsDebug]: pa\u2026"));
}

TEST(PageBindingsTest, MessagesReachTheCallbackOnlyAfterRegistrationAndBeforeShutdown)
{
    RecordingPage page;
    PageBindings bindings(4, "main", page);
    service_library::LogCapture log;
    bindings.onMessageFromBrowserReceived(browserMessage("sendToJS", "early"));
    EXPECT_TRUE(page.lines.empty());
    EXPECT_FALSE(log.contains("early"));

    ASSERT_TRUE(bindings.Execute({"registerCallbackWithNative", 1, "", true}, "main"));
    bindings.onMessageFromBrowserReceived(browserMessage("sendToJS", "t"));
    bindings.onMessageFromBrowserReceived(browserMessage("other", "x"));
    EXPECT_EQ(page.lines, (std::vector<std::string>{"callback t"}));
    EXPECT_TRUE(log.contains("No message was processed from the browser."));

    bindings.shutdown();
    EXPECT_FALSE(bindings.callbackContext().has_value());
    EXPECT_FALSE(bindings.Execute({"sendToClient", 1, "late", false}, "main"));
    EXPECT_FALSE(bindings.Execute({"registerCallbackWithNative", 1, "", true}, "main"));
    bindings.onMessageFromBrowserReceived(browserMessage("sendToJS", "late"));
    EXPECT_EQ(page.lines, (std::vector<std::string>{"callback t"}));
    EXPECT_TRUE(log.contains("Ignoring message from browser as the system is shutting down."));
}

TEST(PageBindingsTest, InjectionsAreRememberedByIdUntilShutdownAndSubContextsComeAndGo)
{
    RecordingPage page;
    PageBindings bindings(4, "main", page);
    bindings.onMessageFromBrowserReceived(browserMessage("injectJS", "x", "window.a=1"));
    bindings.onMessageFromBrowserReceived(browserMessage("injectJS", "x", "window.a=2"));
    EXPECT_EQ(page.lines, (std::vector<std::string>{"evaluate x window.a=1", "evaluate x window.a=2"}));
    EXPECT_EQ(page.remembered, (std::map<std::string, std::string>{{"x", "window.a=2"}}));

    bindings.addSubContext("f1");
    bindings.addSubContext("f2");
    bindings.addSubContext("f1");
    bindings.addSubContext("main");
    EXPECT_EQ(bindings.subContexts(), (std::vector<std::string>{"f1", "f2"}));
    bindings.removeSubContext("f1");
    EXPECT_EQ(bindings.subContexts(), (std::vector<std::string>{"f2"}));

    bindings.shutdown();
    EXPECT_TRUE(page.remembered.empty());
    EXPECT_TRUE(bindings.subContexts().empty());
    bindings.inject("y", "window.b=1");
    EXPECT_EQ(page.lines.size(), 2U);
}

}  // namespace
}  // namespace tolvan::browser::internals
