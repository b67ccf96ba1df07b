#include "browser/MessagesToJsPublisher.h"
#include "browser/TCefIPC.h"
#include "browser/tests/BrowserTestSupport.h"
#include "frontend_communication/legacy/WebViewInterfaceCef.h"

#include <gmock/gmock.h>

namespace tolvan::browser {
namespace {

using frontend_communication::legacy::WebViewInterfaceCef;
using testing_support::RecordingBrowser;

class PageMessagesSeen : public frontend_communication::legacy::MessagesFromJSMonitor {
public:
    void handleMessageFromJs(int id, const std::string& text) override
    {
        seen.push_back(std::to_string(id) + " message " + text);
    }
    void handleTopFrameLoaded(int id) override { seen.push_back(std::to_string(id) + " loaded"); }
    std::vector<std::string> seen;
};

internals::engine::ProcessMessage pageMessage(const std::string& kind, const std::string& text)
{
    internals::engine::ProcessMessage message(kind);
    message.setString(1, kind);
    message.setString(2, text);
    return message;
}

TEST(PageBridgeTest, PagesMessagesBecomeNotificationsAtTheNextServiceStep)
{
    PageMessagesSeen monitor;
    const auto browser = std::make_shared<RecordingBrowser>(4);
    WebViewInterfaceCef bridge(browser, std::make_shared<TCefIPCBrowser>());
    for (const auto& [kind, text] :
         std::vector<std::pair<std::string, std::string>>{{"documentReady", "file:///web/main.html"},
                                                          {"messageClient", ""},
                                                          {"messageClient", "hi"},
                                                          {"other", "x"},
                                                          {"", ""}}) {
        BrowserMessage message{browser, pageMessage(kind, text)};
        bridge.onMessageFromRenderedReceived(nullptr, message);
    }
    EXPECT_TRUE(monitor.seen.empty());
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(monitor.seen, (std::vector<std::string>{"4 loaded", "4 message ", "4 message hi"}));
}

TEST(PageBridgeTest, OnlyTheAddressedBrowsersBridgeSends)
{
    const auto first = std::make_shared<RecordingBrowser>(1);
    const auto second = std::make_shared<RecordingBrowser>(2);
    WebViewInterfaceCef firstBridge(first, std::make_shared<TCefIPCBrowser>());
    WebViewInterfaceCef secondBridge(second, std::make_shared<TCefIPCBrowser>());
    const MessagesToJsPublisher publisher;
    publisher.publishSendToJs(second, "t");
    publisher.publishInjectIntoJs(first, "id", "window.a = 1;");
    publisher.publishSendToJs(nullptr, "nobody");
    testing_support::serviceBrowserCalls();
    ASSERT_EQ(second->toPage.size(), 1U);
    EXPECT_EQ(second->toPage[0].getString(2), "t");
    ASSERT_EQ(first->toPage.size(), 1U);
    EXPECT_EQ(first->toPage[0].name(), "injectJS");

    secondBridge.releaseBrowser();
    publisher.publishSendToJs(second, "after close");
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(second->toPage.size(), 1U);
}

}  // namespace
}  // namespace tolvan::browser
