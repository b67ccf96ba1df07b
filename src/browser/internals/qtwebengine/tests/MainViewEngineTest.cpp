#include "browser/NativeWindowListener.h"
#include "browser/PageResource.h"
#include "browser/ResourceProvider.h"
#include "browser/internals/qtwebengine/QtBrowserHost.h"
#include "browser/internals/qtwebengine/QtWindow.h"
#include "browser/internals/qtwebengine/tests/EngineTestSupport.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "service_library/LogCapture.h"
#include "ui/MainView.h"
#include "ui/UiActions.h"
#include "ui/internals/WindowTitle.h"

#include <QApplication>
#include <QWebEngineView>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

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

class MainViewEngineTest : public testing_support::EngineTest {
protected:
    // The web folder of this case: `main` as the main page, beside the other pages of the client
    // and the extra files given.
    static std::string webFolder(const std::string& main, const std::map<std::string, std::string>& extra = {})
    {
        const std::string web = std::string(std::getenv("HOME")) + "/main-view-web";
        std::filesystem::create_directories(web);
        // The client's own pages are the four of its web folder.
        for (const char* other : {"login.html", "notifications.html", "overlay.html"}) {
            std::ofstream(web + "/" + other, std::ios::trunc) << "<html><body></body></html>";
        }
        std::ofstream(web + "/main.html", std::ios::trunc) << main;
        for (const auto& [name, text] : extra) {
            std::ofstream(web + "/" + name, std::ios::trunc) << text;
        }
        page_resource::setWebResDirectoryForTesting(web);
        return web;
    }
    std::unique_ptr<ui::MainView> mainView()
    {
        return std::make_unique<ui::MainView>(
            fundamentals::nullOpt, "disable", m_icons, m_listener, fundamentals::nullOpt, fundamentals::nullOpt,
            "instance", "visit", m_token, http::ExtraHeadersProvider(http::ExtraHeadersProvider::Function([] {
                return std::unordered_map<std::string, std::string>();
            })),
            [] { return false; }, fundamentals::SingleGameMode(), &QtBrowserHost::create);
    }
    static std::function<bool(const std::function<bool()>&)> pumpOf(ui::MainView& view)
    {
        return [&view](const std::function<bool()>& predicate) {
            return pumpUntil([&] {
                communication::ClientMonitorRegistry::Instance().serviceCalls();
                view.processData();
                return predicate();
            });
        };
    }

    browser::testing_support::NoIconResources m_icons;
    NativeWindowListener m_listener;
    browser::testing_support::SignedOutToken m_token;
};

TEST_F(MainViewEngineTest, TheMainPageTalksThroughTheRealChannel)
{
    webFolder(mainViewEnginePage);
    service_library::LogCapture log;
    MainViewEngineActions actions;
    const std::unique_ptr<ui::MainView> viewObject = mainView();
    ui::MainView& view = *viewObject;
    const auto pump = pumpOf(view);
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

// The title of the client's window showing the page of the web folder, "" while there is none.
std::string mainViewEngineWindowTitle(const std::string& page)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<QtWindow*>(widget);
        const auto* view = window != nullptr ? window->findChild<QWebEngineView*>() : nullptr;
        if (view != nullptr && view->url().fileName().toStdString() == page) {
            return window->title();
        }
    }
    return {};
}

TEST_F(MainViewEngineTest, APopupOfTheMainPageIsTitledAsItsPageWhileTheMainWindowKeepsTheClientsTitle)
{
    // The page says it is there, and opens the chat when the client's first message reaches it (as
    // a page does on the user's asking, once the client's scripts of the page are in place).
    webFolder(R"(<html><head><title>Library</title></head><body><script>
registerCallbackWithNative(function (text) {
    if (!window.chat) {
        window.chat = window.open('chat.html', 'tolvanChatWindow', 'width=400,height=350');
    }
});
sendToClient(JSON.stringify({Command: "Log", Arguments: {logLevel: "INFO", message: "ready"}}));
</script></body></html>)",
              {{"chat.html", R"(<html><head><title>Chat</title></head><body>chat</body></html>)"}});
    service_library::LogCapture log;
    MainViewEngineActions actions;
    const std::unique_ptr<ui::MainView> viewObject = mainView();
    ui::MainView& view = *viewObject;
    const auto pump = pumpOf(view);
    view.createMainWindow();
    view.openMainWindow();
    ASSERT_TRUE(pump([&] { return log.count("[JS] ready") == 1; })) << ::testing::PrintToString(log.lines());
    communication::ActionPublisher().publishAction(
        std::make_unique<communication::QovOnlineStateChangedAction>(authentication::OnlineState::Offline));
    ASSERT_TRUE(pump([] { return mainViewEngineWindowTitle("chat.html") == "Chat"; }))
        << "chat: '" << mainViewEngineWindowTitle("chat.html") << "' " << ::testing::PrintToString(log.lines());
    // The main page's own title never replaces the client's.
    EXPECT_EQ(mainViewEngineWindowTitle("main.html"), ui::internals::mainWindowTitle());
    EXPECT_NE(mainViewEngineWindowTitle("main.html").find("QOV Tolvan"), std::string::npos);

    view.requestShutdown();
    ASSERT_TRUE(pump([&] { return actions.shutdowns == 1; }));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
