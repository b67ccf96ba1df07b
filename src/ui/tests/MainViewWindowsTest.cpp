/*
 * Drives a complete main view against a recording browser host, so windows can be created, shown,
 * closed and made to fail without a real engine. Tests call the view, then read the calls and
 * state kept by the recorded windows, the log, and the actions collected by a monitor. Actions
 * arrive only when the registry is pumped, so tests pump before checking them.
 */
#include "browser/NativeWindowListener.h"
#include "browser/PageResource.h"
#include "browser/ResourceProvider.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "service_library/LogCapture.h"
#include "ui/MainView.h"
#include "ui/internals/WindowTitle.h"

#include "fundamentals/Constants.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace tolvan::ui {
namespace {

using browser::testing_support::RecordingBrowserHost;
using service_library::LogCapture;

// Turns the three actions of interest into short lines, so tests can compare their order and count
// how often each came. Other actions leave no trace.
class MainViewActions : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override
    {
        if (const auto* language = dynamic_cast<const communication::ClientLanguageChangedAction*>(&action)) {
            lines.push_back("language " + language->language().code());
        } else if (dynamic_cast<const communication::MainViewShutdownCompleteAction*>(&action) != nullptr) {
            lines.push_back("shut down");
        } else if (dynamic_cast<const communication::RequestClientShutdownAction*>(&action) != nullptr) {
            lines.push_back("stop requested");
        }
    }
    std::vector<std::string> lines;
};

class MainViewWindowsTest : public ::testing::Test {
protected:
    // Runs after all members are built, the view included, so actions published while the view was
    // being created can already reach m_actions.
    MainViewWindowsTest() { pump(); }
    ~MainViewWindowsTest() override
    {
        // The view goes first, while the icons, listener, token and monitor it was built with
        // still exist. The pump then delivers what is still queued before the monitor goes too.
        m_view.reset();
        pump();
    }
    static void pump() { communication::ClientMonitorRegistry::Instance().serviceCalls(); }
    std::unique_ptr<MainView> makeView()
    {
        return std::make_unique<MainView>(
            fundamentals::nullOpt, "disable", m_icons, m_listener, fundamentals::nullOpt, fundamentals::nullOpt,
            "instance", "visit", m_token, http::ExtraHeadersProvider(http::ExtraHeadersProvider::Function([] {
                return std::unordered_map<std::string, std::string>();
            })),
            [] { return false; }, fundamentals::SingleGameMode(),
            [this](const browser::internals::engine::EngineSettings&) {
                // The view takes ownership of the host, and the test keeps a plain pointer to
                // configure and inspect it. That pointer is valid only as long as the view keeps
                // the host.
                auto host = std::make_unique<RecordingBrowserHost>();
                m_host = host.get();
                return host;
            });
    }
    // Finds the window through its browser: both maps use the same id. An unknown address throws,
    // which fails the test with a clear message instead of using a missing window.
    browser::testing_support::RecordingNativeWindow& windowOf(const std::string& url)
    {
        for (const auto& [id, browser] : m_host->browsers) {
            if (browser->url == url) {
                return *m_host->windows.at(id);
            }
        }
        throw std::runtime_error("no browser for " + url);
    }
    // Unlike windowOf, returns null when nothing matches. The shared pointer can be handed back to
    // the view as the sender of a title change.
    std::shared_ptr<browser::testing_support::RecordingBrowser> browserOf(const std::string& url)
    {
        for (const auto& [id, browser] : m_host->browsers) {
            if (browser->url == url) {
                return browser;
            }
        }
        return nullptr;
    }

    browser::testing_support::NoIconResources m_icons;
    browser::NativeWindowListener m_listener;
    browser::testing_support::SignedOutToken m_token;
    MainViewActions m_actions;
    // Must stay above m_view: members are initialised in this order, and makeView() fills in this
    // pointer through the host factory. Declared later, its nullptr would overwrite the value.
    RecordingBrowserHost* m_host = nullptr;
    std::unique_ptr<MainView> m_view = makeView();
};

TEST_F(MainViewWindowsTest, TopLevelWindowsAreCreatedHiddenAndShownOnRequest)
{
    LogCapture log;
    pump();
    EXPECT_EQ(m_actions.lines, (std::vector<std::string>{"language en-US"}));
    // The view counts as having windows before a top-level one exists; the two questions are
    // answered separately.
    EXPECT_TRUE(m_view->hasWindows());
    EXPECT_FALSE(m_view->hasTopLevelWindow());
    m_view->createLoginWindow();
    m_view->createMainWindow();
    EXPECT_TRUE(m_view->hasTopLevelWindow());
    const std::string& login = browser::page_resource::loginPageUrl();
    const std::string& main = browser::page_resource::mainPageUrl();
    EXPECT_EQ(windowOf(login).calls, (std::vector<std::string>{"hide"}));
    EXPECT_EQ(windowOf(main).calls, (std::vector<std::string>{"hide"}));

    m_view->openLoginWindow(AuthenticationState::LoginForm, MainView::WindowState::ShownThenMinimised);
    EXPECT_EQ(windowOf(login).calls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_TRUE(windowOf(login).minimised);
    // The second call finds nothing left to close and only logs that.
    m_view->closeLoginWindow();
    m_view->closeLoginWindow();
    EXPECT_EQ(log.count("The authentication window was closed."), 1U);
    EXPECT_EQ(log.count("The authentication window was not closed."), 1U);

    // A failing window operation is one Warning; the next one works.
    windowOf(main).throwOnShow = true;
    // The refused show is not recorded, so after the second attempt the list holds a single
    // "show". The test does not reset throwOnShow; the flag covers one attempt only.
    m_view->openMainWindow();
    EXPECT_EQ(log.count("The window operation openMainWindow failed for the window mainWindow: the window system "
                        "refused"),
              1U);
    m_view->openMainWindow();
    EXPECT_EQ(windowOf(main).calls, (std::vector<std::string>{"hide", "show", "activate"}));
    m_view->hideMainWindow();
    EXPECT_FALSE(windowOf(main).visible);
}

TEST_F(MainViewWindowsTest, TitlesAndNotificationCounts)
{
    LogCapture log;
    int enabled = 0;
    int disabled = 0;
    // A lambda connected without a receiver object runs directly when the signal is emitted, so
    // the counters can be checked right after each call.
    QObject::connect(m_view.get(), &MainView::enableTrayNotification, [&] { ++enabled; });
    QObject::connect(m_view.get(), &MainView::disableTrayNotification, [&] { ++disabled; });
    // Without a main window the tray signal is still sent, but there is nothing to alert, so the
    // alert count stays 0.
    m_view->updateNotificationCount(3, true);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(m_view->alertCount(), 0U);
    m_view->updateNotificationCount(0, true);
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(m_view->alertCount(), 0U);

    m_view->createMainWindow();
    const auto main = browserOf(browser::page_resource::mainPageUrl());
    ASSERT_NE(main, nullptr);
    // The page's own title is not used: the window gets the composed client title.
    m_view->onBrowserTitleChanged("page title", "mainWindow", main);
    EXPECT_EQ(windowOf(main->url).windowTitle, internals::mainWindowTitle());
    EXPECT_THAT(windowOf(main->url).windowTitle, ::testing::HasSubstr(" QOV Tolvan "));
    m_view->updateNotificationCount(3, true);
    // One alert for the update, not one for each of the three notifications.
    EXPECT_EQ(m_view->alertCount(), 1U);

    // This browser was never created by the host, so the view does not know it. It is logged by
    // its ID, and the null browser below must simply be tolerated.
    const auto dead = std::make_shared<browser::testing_support::RecordingBrowser>(4);
    m_view->onBrowserTitleChanged("x", "gone", dead);
    EXPECT_EQ(log.count("Tried to change title on a dead browser, ID 4."), 1U);
    m_view->onBrowserTitleChanged("x", "none", nullptr);
}

TEST_F(MainViewWindowsTest, ShutdownCompletesOnce)
{
    m_view->createMainWindow();
    pump();
    m_view->processData();
    // Two requests in a row must lead to one close of the browser and one completed action, even
    // after two pumps.
    m_view->requestShutdown();
    m_view->requestShutdown();
    pump();
    pump();
    EXPECT_EQ(std::count(m_actions.lines.begin(), m_actions.lines.end(), "shut down"), 1);
    // The host still lists the browser after it has closed, which lets the test look at its close
    // count and its window's title.
    const auto main = browserOf(browser::page_resource::mainPageUrl());
    EXPECT_EQ(main->closes, 1);
    EXPECT_FALSE(m_view->hasTopLevelWindow());

    // A title the page sends while it goes away changes nothing.
    const std::string title = windowOf(main->url).windowTitle;
    m_view->onBrowserTitleChanged("late title", "mainWindow", main);
    EXPECT_EQ(windowOf(main->url).windowTitle, title);
    EXPECT_EQ(std::count(m_actions.lines.begin(), m_actions.lines.end(), "shut down"), 1);
}

TEST_F(MainViewWindowsTest, AnUnreadableStoredFrameStillOpensTheWindows)
{
    const std::filesystem::path settings(fundamentals::constants::userConfigurationFilePath);
    std::filesystem::create_directories(settings.parent_path());
    // Mixes a text where a number belongs, a negative width and two usable numbers. The view
    // already exists, but its windows are created only after this, so they meet the damaged frame.
    std::ofstream(settings) << R"({"window.x": "abc", "window.y": 5, "window.width": -1, "window.height": 600})";
    // Used as a scope guard: the deleter removes the file however the test ends. A unique_ptr
    // calls its deleter only for a non-null pointer, so the address of m_icons merely serves as
    // one and is ignored.
    const std::unique_ptr<void, std::function<void(void*)>> removed(&m_icons,
                                                                    [&](void*) { std::filesystem::remove(settings); });
    LogCapture log;
    m_view->createLoginWindow();
    m_view->createMainWindow();
    pump();
    EXPECT_EQ(log.count("The window operation createTopLevelWindow failed"), 0U);
    // The bad frame is reported once, and the main window still gets a positive size. The login
    // window is created as usual, and the client is not asked to stop.
    EXPECT_EQ(log.count("The stored size of the main window cannot be used"), 1U);
    EXPECT_TRUE(m_view->hasTopLevelWindow());
    EXPECT_EQ(windowOf(browser::page_resource::loginPageUrl()).calls, (std::vector<std::string>{"hide"}));
    const auto& main = windowOf(browser::page_resource::mainPageUrl());
    EXPECT_GT(main.windowFrame.width, 0);
    EXPECT_GT(main.windowFrame.height, 0);
    EXPECT_EQ(std::count(m_actions.lines.begin(), m_actions.lines.end(), "stop requested"), 0);
}

TEST_F(MainViewWindowsTest, AWindowThatCannotBeMadeStopsTheClient)
{
    LogCapture log;
    // The host already exists here, since the fixture's view was built with it; only browsers
    // created from now on fail.
    m_host->throwOnCreate = true;
    m_view->createLoginWindow();
    pump();
    EXPECT_EQ(log.count("The window operation createTopLevelWindow failed for the window authenticationWindow: the "
                        "engine made no browser"),
              1U);
    EXPECT_EQ(log.count("The client stops: its window authenticationWindow could not be made."), 1U);
    // A window that cannot be created ends the client, whereas a failed show on an existing window
    // is only logged. The request is an action, so it is visible only after the pump.
    EXPECT_EQ(std::count(m_actions.lines.begin(), m_actions.lines.end(), "stop requested"), 1);
}

}  // namespace
}  // namespace tolvan::ui
