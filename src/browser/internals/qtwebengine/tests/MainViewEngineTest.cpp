#include "browser/NativeWindowListener.h"
#include "browser/PageResource.h"
#include "browser/ResourceProvider.h"
#include "browser/internals/qtwebengine/QtBrowserHost.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "service_library/LogCapture.h"
#include "ui/MainView.h"
#include "ui/UiActions.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tolvan::browser::internals::qtwebengine {
namespace {

using testing_support::pumpUntil;

// What the page's commands published, and the page's own record of the texts it received.
class MainViewEngineActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (const auto* button = dynamic_cast<const ui::WindowManipulationAction*>(&action)) {
            buttons.push_back(button->buttonId + " " + button->windowName);
        } else if (dynamic_cast<const communication::MainViewShutdownCompleteAction*>(&action) != nullptr) {
            ++shutdowns;
        }
    }
    std::vector<std::string> buttons;
    int shutdowns = 0;
};

constexpr const char* mainViewEnginePage = R"(<html><body><ul id="received"></ul><script>
window.received = [];
registerCallbackWithNative(function (text) {
    window.received.push(text);
    var command = '?';
    try { command = JSON.parse(text).Command; } catch (e) {}
    sendToClient(JSON.stringify({Command: "Log", Arguments: {logLevel: "INFO", message: "received " + command}}));
});
sendToClient(JSON.stringify({Command: "Log", Arguments: {logLevel: "INFO", message: "hi"}}));
sendToClient("this is not JSON");
sendToClient(JSON.stringify({Command: "Log", Arguments: {logLevel: "INFO", message: "still heard"}}));
sendToClient(JSON.stringify({Command: "TitleBarButtonClicked", Arguments: {ButtonId: "restore", WindowName: "mainWindow"}}));
</script></body></html>)";

class MainViewEngineTest : public testing_support::EngineTest {};

TEST_F(MainViewEngineTest, TheMainPageTalksThroughTheRealChannel)
{
    const std::string web = std::string(std::getenv("HOME")) + "/main-view-web";
    std::filesystem::create_directories(web);
    // The client's own pages are the four of its web folder.
    for (const char* other : {"login.html", "notifications.html", "overlay.html"}) {
        std::ofstream(web + "/" + other, std::ios::trunc) << "<html><body></body></html>";
    }
    std::ofstream(web + "/main.html", std::ios::trunc) << mainViewEnginePage;
    page_resource::setWebResDirectoryForTesting(web);

    service_library::LogCapture log;
    browser::testing_support::NoIconResources icons;
    NativeWindowListener listener;
    browser::testing_support::SignedOutToken token;
    MainViewEngineActions actions;
    ui::MainView view(
        fundamentals::nullOpt, "disable", icons, listener, fundamentals::nullOpt, fundamentals::nullOpt, "instance",
        "visit", token, http::ExtraHeadersProvider(http::ExtraHeadersProvider::Function([] {
            return std::unordered_map<std::string, std::string>();
        })),
        [] { return false; }, fundamentals::SingleGameMode(), &QtBrowserHost::create);
    const auto pump = [&view](const std::function<bool()>& predicate) {
        return pumpUntil([&] {
            communication::ClientMonitorRegistry::Instance().serviceCalls();
            view.processData();
            return predicate();
        });
    };
    view.createMainWindow();
    view.openMainWindow();
    ASSERT_TRUE(pump([&] { return log.count("[JS] still heard") == 1; })) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(log.count("[JS] hi"), 1U);
    bool infoLine = false;
    for (const service_library::LogRecord& record : log.records()) {
        infoLine = infoLine || (record.text.find("[JS] hi") != std::string::npos && record.priority == 6);
    }
    EXPECT_TRUE(infoLine);
    ASSERT_TRUE(pump([&] { return !actions.buttons.empty(); }));
    EXPECT_EQ(actions.buttons, (std::vector<std::string>{"restore mainWindow"}));

    communication::ActionPublisher().publishAction(
        std::make_unique<communication::QovOnlineStateChangedAction>(authentication::OnlineState::Offline));
    // The page tells what it received.
    ASSERT_TRUE(pump([&] { return log.count("[JS] received SetOnlineState") >= 1; }))
        << ::testing::PrintToString(log.lines());
    // The text that is not JSON was one Error, and the page's later commands were heard.
    int notJsonErrors = 0;
    for (const service_library::LogRecord& record : log.records()) {
        notJsonErrors += record.text.find("this is not JSON") != std::string::npos && record.priority == 3 ? 1 : 0;
    }
    EXPECT_EQ(notJsonErrors, 1) << ::testing::PrintToString(log.lines());

    view.requestShutdown();
    ASSERT_TRUE(pump([&] { return actions.shutdowns == 1; }));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
