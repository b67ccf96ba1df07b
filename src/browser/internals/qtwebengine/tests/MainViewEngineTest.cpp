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
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "test_support/BuiltPaths.h"
#include "ui/MainView.h"
#include "ui/UiActions.h"
#include "ui/internals/WindowTitle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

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
        } else if (const auto* tray = dynamic_cast<const communication::TrayStateChangedAction*>(&action)) {
            trayMinimised += tray->trayState() == fundamentals::TrayState::MinimizedToTray ? 1 : 0;
        } else if (dynamic_cast<const communication::RequestClientShutdownAction*>(&action) != nullptr) {
            ++shutdownRequests;
        }
    }
    std::vector<std::string> buttons;
    int shutdowns = 0;
    int trayMinimised = 0;
    int shutdownRequests = 0;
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
    std::unique_ptr<ui::MainView> mainView() { return mainView(m_icons); }
    std::unique_ptr<ui::MainView> mainView(ResourceProvider& icons)
    {
        return std::make_unique<ui::MainView>(
            fundamentals::nullOpt, "disable", icons, m_listener, fundamentals::nullOpt, fundamentals::nullOpt,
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

// The client's window showing the page of the web folder, null while there is none.
QtWindow* mainViewEngineWindowOf(const std::string& page)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<QtWindow*>(widget);
        const auto* view = window != nullptr ? window->findChild<QWebEngineView*>() : nullptr;
        if (view != nullptr && view->url().fileName().toStdString() == page) {
            return window;
        }
    }
    return nullptr;
}

// The title of the client's window showing the page of the web folder, "" while there is none.
std::string mainViewEngineWindowTitle(const std::string& page)
{
    const QtWindow* window = mainViewEngineWindowOf(page);
    return window != nullptr ? window->title() : std::string();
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

// The client's own icons, as the source tree has them.
class MainViewEngineIcons : public ResourceProvider {
public:
    std::string iconRawPNG(unsigned int resolution) const override
    {
        std::ifstream file(path(resolution), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    bool iconExists(unsigned int resolution) const override { return std::filesystem::exists(path(resolution)); }

private:
    static std::string path(unsigned int resolution)
    {
        return std::string(TOLVAN_WEB_SOURCE_DIR) + "/../resources/icons/tolvan-" + std::to_string(resolution) + ".png";
    }
};

// The window's title bar as a user meets it: the client's own pages, the buttons clicked with the
// mouse, the window's state read from the window itself.
class MainViewEngineTitleBarTest : public MainViewEngineTest {
protected:
    void SetUp() override
    {
        MainViewEngineTest::SetUp();
        page_resource::setWebResDirectoryForTesting(TOLVAN_WEB_SOURCE_DIR);
        auto& settings = preferences::Preferences::Instance();
        m_closing = settings.whenClosingMainWindow();
        m_minimizing = settings.whenMinimizingMainWindow();
        settings.setWhenMinimizingMainWindow(preferences::WhenMinimizingMainWindow::MinimizeToTaskbar);
        settings.setWhenClosingMainWindow(preferences::WhenClosingMainWindow::MinimizeToTray);
    }
    void TearDown() override
    {
        auto& settings = preferences::Preferences::Instance();
        settings.setWhenClosingMainWindow(m_closing);
        settings.setWhenMinimizingMainWindow(m_minimizing);
    }

    // The script's value in the page, empty when it gives none within the wait.
    static std::optional<QVariant> evaluate(QWebEnginePage& page, const std::string& script)
    {
        std::optional<QVariant> result;
        page.runJavaScript(QString::fromStdString(script), [&result](const QVariant& value) { result = value; });
        if (!pumpUntil([&] { return result.has_value(); })) {
            return std::nullopt;
        }
        return result;
    }

    // The centre of the element in the page's (and so the window's) coordinates.
    static std::optional<QPoint> centreOf(QWebEnginePage& page, const std::string& selector)
    {
        const std::optional<QVariant> value = evaluate(
            page, "(function () { var node = document.querySelector('" + selector +
                      "'); if (!node) { return ''; } var box = node.getBoundingClientRect();"
                      " return Math.round(box.left + box.width / 2) + ',' + Math.round(box.top + box.height / 2);"
                      " })()");
        const QStringList parts = value ? value->toString().split(QLatin1Char(',')) : QStringList();
        if (parts.size() != 2) {
            return std::nullopt;
        }
        return QPoint(parts[0].toInt(), parts[1].toInt());
    }

    static void mouse(QWebEngineView& view, QEvent::Type type, QPoint point, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(point), QPointF(view.mapToGlobal(point)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view.focusProxy(), &event);
    }

    // A press and release of the left button on the element, as the user clicks it.
    static bool click(QWebEngineView& view, const std::string& selector)
    {
        // The page's layout follows the window's size (after a restore, say) before the element's
        // place is read: a click where the element was would land elsewhere.
        const bool laidOut = pumpUntil([&] {
            const auto size = evaluate(*view.page(), "window.innerWidth + 'x' + window.innerHeight");
            return size && size->toString() == QStringLiteral("%1x%2").arg(view.width()).arg(view.height());
        });
        if (!laidOut) {
            return false;
        }
        const std::optional<QPoint> point = centreOf(*view.page(), selector);
        if (!point) {
            return false;
        }
        mouse(view, QEvent::MouseButtonPress, *point, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, *point, Qt::NoButton);
        return true;
    }

    preferences::WhenClosingMainWindow m_closing{};
    preferences::WhenMinimizingMainWindow m_minimizing{};
};

TEST_F(MainViewEngineTitleBarTest, TheMainPagesTitleBarMinimisesMaximisesRestoresMovesAndClosesItsWindow)
{
    service_library::LogCapture log;
    MainViewEngineActions actions;
    MainViewEngineIcons icons;
    const std::unique_ptr<ui::MainView> viewObject = mainView(icons);
    ui::MainView& view = *viewObject;
    const auto pump = pumpOf(view);
    view.createMainWindow();
    view.openMainWindow();
    QtWindow* window = nullptr;
    ASSERT_TRUE(pump([&] { return (window = mainViewEngineWindowOf("main.html")) != nullptr; }));
    auto* webView = window->findChild<QWebEngineView*>();
    ASSERT_NE(webView, nullptr);
    ASSERT_TRUE(pump([&] { return webView->focusProxy() != nullptr && window->isVisible(); }));
    // The window shows the client's icon at every size of its files (the window system's icon
    // property is made of these).
    ASSERT_NE(window->windowHandle(), nullptr);
    const QList<QSize> iconSizes = window->windowHandle()->icon().availableSizes();
    for (const int size : {16, 20, 24, 28, 32, 40, 48, 56, 64, 72, 80, 96, 112, 128, 144, 160}) {
        EXPECT_TRUE(iconSizes.contains(QSize(size, size))) << size;
    }
    // The bar is drawn with the client's name and its three buttons, and the window knows it as
    // its draggable region.
    ASSERT_TRUE(pump([&] {
        const auto buttons = evaluate(*webView->page(), "document.querySelectorAll('#titlebar button').length");
        return buttons && buttons->toInt() == 3;
    })) << ::testing::PrintToString(log.lines());
    const auto title = evaluate(*webView->page(), "document.querySelector('#titlebar .titlebar-title').textContent");
    ASSERT_TRUE(title.has_value());
    EXPECT_TRUE(title->toString().startsWith(QStringLiteral("QOV Tolvan"))) << title->toString().toStdString();
    // Every control is drawn in the page's face.
    const auto sameFace =
        evaluate(*webView->page(),
                 "['button', 'select', 'input'].every(function (tag) {"
                 " var node = document.createElement(tag); document.body.appendChild(node);"
                 " var same = getComputedStyle(node).fontFamily === getComputedStyle(document.body).fontFamily;"
                 " node.remove(); return same; })");
    ASSERT_TRUE(sameFace.has_value());
    EXPECT_TRUE(sameFace->toBool());
    const std::optional<QPoint> titlePoint = centreOf(*webView->page(), "#titlebar .titlebar-title");
    ASSERT_TRUE(titlePoint.has_value());
    ASSERT_TRUE(pump([&] {
        return draggableRegionAt(window->draggableRegionsForTesting(), titlePoint->x(), titlePoint->y()).has_value();
    })) << "the title bar never became the window's draggable region";
    for (const char* button : {".titlebar-minimize", ".titlebar-maximize", ".titlebar-close"}) {
        const std::optional<QPoint> point = centreOf(*webView->page(), std::string("#titlebar ") + button);
        ASSERT_TRUE(point.has_value()) << button;
        EXPECT_FALSE(draggableRegionAt(window->draggableRegionsForTesting(), point->x(), point->y()).has_value())
            << button << " must reach the page, not move the window";
    }

    // Minimise (to the taskbar, as the setting says); the window comes back when shown.
    ASSERT_TRUE(click(*webView, "#titlebar .titlebar-minimize"));
    ASSERT_TRUE(pump([&] { return window->isMinimized(); }))
        << "minimise: " << ::testing::PrintToString(actions.buttons);
    EXPECT_EQ(actions.trayMinimised, 0);
    window->show();
    ASSERT_TRUE(pump([&] { return !window->isMinimized() && window->isVisible(); }));

    // Maximise, then restore by the same button.
    const QRect normal = window->geometry();
    ASSERT_TRUE(click(*webView, "#titlebar .titlebar-maximize"));
    ASSERT_TRUE(pump([&] { return window->isFullScreen(); }))
        << "maximise: " << ::testing::PrintToString(actions.buttons);
    // The button says "restore" once the page heard of the maximised window; either restores it.
    const auto restoreButton = evaluate(
        *webView->page(), "document.querySelector('#titlebar .titlebar-maximize').getAttribute('data-button')");
    ASSERT_TRUE(restoreButton.has_value());
    ASSERT_TRUE(click(*webView, "#titlebar .titlebar-maximize"));
    ASSERT_TRUE(pump([&] { return !window->isFullScreen() && window->geometry() == normal; }))
        << "restore: " << ::testing::PrintToString(actions.buttons);

    // Dragging the title moves the window by as much as the mouse moved.
    const QPoint before = window->pos();
    const QPoint grab = *centreOf(*webView->page(), "#titlebar .titlebar-title");
    mouse(*webView, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    mouse(*webView, QEvent::MouseMove, grab + QPoint(37, 23), Qt::LeftButton);
    mouse(*webView, QEvent::MouseButtonRelease, grab + QPoint(37, 23), Qt::NoButton);
    ASSERT_TRUE(pump([&] { return window->pos() != before; })) << "the window did not follow the title bar";
    EXPECT_EQ(window->pos(), before + QPoint(37, 23));

    // Close hides the window to the tray (the setting), and the client goes on.
    ASSERT_TRUE(click(*webView, "#titlebar .titlebar-close"));
    ASSERT_TRUE(pump([&] { return !window->isVisible() && actions.trayMinimised == 1; }))
        << "close to the tray: " << ::testing::PrintToString(actions.buttons);
    EXPECT_EQ(actions.shutdownRequests, 0);

    // With "exit" as the setting, close asks the client to end.
    preferences::Preferences::Instance().setWhenClosingMainWindow(preferences::WhenClosingMainWindow::ExitTolvan);
    window->show();
    ASSERT_TRUE(pump([&] { return window->isVisible(); }));
    ASSERT_TRUE(click(*webView, "#titlebar .titlebar-close"));
    ASSERT_TRUE(pump([&] { return actions.shutdownRequests == 1; }))
        << "close to exit: " << ::testing::PrintToString(actions.buttons);

    EXPECT_EQ(actions.trayMinimised, 1);
    EXPECT_EQ(actions.buttons, (std::vector<std::string>{"minimize mainWindow", "maximize mainWindow",
                                                         restoreButton->toString().toStdString() + " mainWindow",
                                                         "close mainWindow", "close mainWindow"}));
    // The page logged no fault of its own.
    EXPECT_EQ(log.count("Page error: "), 0U) << ::testing::PrintToString(log.lines());

    view.requestShutdown();
    ASSERT_TRUE(pump([&] { return actions.shutdowns == 1; }));
}

}  // namespace
}  // namespace tolvan::browser::internals::qtwebengine
