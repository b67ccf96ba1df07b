/*
 * Drives a BrowserManager with fake windows and browsers and checks which window calls, page
 * texts, actions and log lines come out. Window calls and the tray and shutdown actions go into
 * one shared record, so a test can check their order across both. Direct calls on the manager
 * reach the windows at once, while page texts and published actions arrive through the registry
 * when it is pumped. A controller is created first and stays pending until a browser with its URL
 * or window id is reported. The last test stands apart and measures the memory needed to read a
 * command's name.
 */
#include "ui/internals/BrowserManager.h"
#include "browser/AbstractWindowProvider.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/ActionMonitor.h"
#include "communication/Actions.h"
#include "communication/ClientMonitorRegistry.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/legacy/MessagesToJSMonitor.h"
#include "http/RequestSender.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "test_support/EventLoopTurns.h"
#include "test_support/PeakMemory.h"
#include "ui/UiActions.h"
#include "ui/internals/PageControllers.h"

#include <gmock/gmock.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::ui {
namespace {

using browser::internals::engine::BrowserPtr;
using internals::BrowserManager;
using service_library::LogCapture;

// A window that writes what is done to it into the shared record.
class ManagerTestWindow : public browser::AbstractWindow {
public:
    // The record is held by reference and must outlive the window. The identifier is that of the
    // browser shown in the window, which is how the provider pairs the two.
    ManagerTestWindow(std::vector<std::string>& record, std::string name, int identifier)
        : m_record(record), m_name(std::move(name)), m_identifier(identifier)
    {
    }
    // Recording a call changes none of the flags below: after close or minimize, isVisible and
    // isMinimized answer as before. A test that needs another state sets it by hand.
    void show() override { m_record.push_back("show " + m_name); }
    void bringToTop() override {}
    void activate() override {}
    void deactivate() override {}
    void hide() override { m_record.push_back("hide " + m_name); }
    void setSize(std::uint32_t, std::uint32_t) override {}
    void setPosition(std::int32_t, std::int32_t) override {}
    void moveToCursorScreen() override {}
    void cropToCursorScreen() override {}
    void cropToCurrentScreen() override {}
    void centerOnCursorScreen() override {}
    void centerOnCurrentScreen() override {}
    void setTitle(const std::string&) override {}
    void forceToTop() override {}
    void maximize() override { m_record.push_back("maximize " + m_name); }
    void minimize() override { m_record.push_back("minimize " + m_name); }
    void restore() override { m_record.push_back("restore " + m_name); }
    void close() override { m_record.push_back("close " + m_name); }
    void displayAlert() override {}
    bool isMaximized() const override { return maximised; }
    bool isMinimized() const override { return minimised; }
    bool isActive() const override { return false; }
    bool isFocused() const override { return false; }
    bool isVisible() const override { return visible; }
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {0, 0}; }
    std::pair<std::int32_t, std::int32_t> position() const override { return {0, 0}; }
    std::int32_t identifier() const override { return m_identifier; }
    // Worked out from the name, so a test cannot give a window a type that contradicts it.
    browser::WindowType windowType() const override { return browser::windowTypeFromId(m_name); }
    std::string windowName() const override { return m_name; }
    void setForceCloseEnabled(bool) override {}
    bool forceCloseEnabled() const override { return false; }

    // Public, so a test can put the window into a state before it calls the manager. The defaults
    // describe a visible window of normal size.
    bool maximised = false;
    bool minimised = false;
    bool visible = true;

private:
    std::vector<std::string>& m_record;
    std::string m_name;
    int m_identifier;
};

// Windows by name and browser id; a dropped browser makes windowForBrowser throw.
class ManagerTestWindows : public browser::AbstractWindowProvider {
public:
    // The windows are held by pointer, so the returned reference stays valid when the vector
    // grows. If a name is added twice, lookups by name find the window added first.
    ManagerTestWindow& add(const std::string& name, int identifier)
    {
        windows.push_back(std::make_unique<ManagerTestWindow>(record, name, identifier));
        return *windows.back();
    }
    bool wellKnownWindowExists(const std::string& name) const override { return find(name) != nullptr; }
    // The return type is narrowed to the test's own window class, which lets a test reach the
    // flags, as in wellKnownWindow("mainWindow").visible = false.
    ManagerTestWindow& wellKnownWindow(const std::string& name) override
    {
        if (ManagerTestWindow* window = find(name)) {
            return *window;
        }
        throw error_handling::TracedError("Trying to get well known window (" + name + ") which doesn't exist");
    }
    const ManagerTestWindow& wellKnownWindow(const std::string& name) const override
    {
        // Reuses the lookup above, so both overloads throw the same error. Nothing in that lookup
        // writes to the provider.
        return const_cast<ManagerTestWindows&>(*this).wellKnownWindow(name);
    }
    ManagerTestWindow& windowForBrowser(const BrowserPtr& browser) override
    {
        for (const auto& window : windows) {
            // A dropped id fails here although its window is still in the list and can be found by
            // name. Taking the id out of the set makes the lookup work again.
            if (window->identifier() == browser->identifier() && dropped.count(browser->identifier()) == 0) {
                return *window;
            }
        }
        throw error_handling::TracedError("Trying to get window for browser that is unknown to WindowManager.");
    }
    const ManagerTestWindow& windowForBrowser(const BrowserPtr& browser) const override
    {
        return const_cast<ManagerTestWindows&>(*this).windowForBrowser(browser);
    }
    bool isAnyWindowFocused() const override { return false; }

    // Declared before the windows, which hold a reference to it, so it is destroyed after them.
    std::vector<std::string> record;
    std::vector<std::unique_ptr<ManagerTestWindow>> windows;
    std::set<int> dropped;

private:
    ManagerTestWindow* find(const std::string& name) const
    {
        for (const auto& window : windows) {
            if (window->windowName() == name) {
                return window.get();
            }
        }
        return nullptr;
    }
};

// The texts for pages and the tray and shutdown actions, into the windows' record.
class ManagerTestOutput : public frontend_communication::legacy::MessagesToJSMonitor,
                          public communication::ActionMonitor {
public:
    explicit ManagerTestOutput(std::vector<std::string>& record) : m_record(record) {}
    void handleSendToJs(const BrowserPtr& browser, const std::string& text) override
    {
        // An entry is the browser's id, a blank and the text, such as "11 early". A null browser
        // is written as 0.
        texts.push_back(std::to_string(browser ? browser->identifier() : 0) + " " + text);
    }
    void handleAction(const communication::Action& action) override
    {
        // Two kinds of action are recorded and others are ignored, so an unrelated action cannot
        // upset a test that compares the whole record.
        if (const auto* tray = dynamic_cast<const communication::TrayStateChangedAction*>(&action)) {
            m_record.push_back(tray->trayState() == fundamentals::TrayState::MinimizedToTray ? "tray minimised"
                                                                                             : "tray other");
        } else if (dynamic_cast<const communication::RequestClientShutdownAction*>(&action) != nullptr) {
            m_record.push_back("shutdown requested");
        }
    }
    // Compares whole entries with the id in front, so the right text sent to the wrong browser
    // does not count.
    bool hasText(const std::string& text) const { return std::count(texts.begin(), texts.end(), text) > 0; }
    std::vector<std::string> texts;

private:
    std::vector<std::string>& m_record;
};

// Each test gets a new manager and new windows, but the registry and the preferences are shared by
// the whole process. The fixture therefore pumps at both ends, and a test sets the preferences it
// relies on before it uses them.
class BrowserManagerTest : public ::testing::Test {
protected:
    // Runs after the members are built and delivers what is already queued, so that it does not
    // turn up in the middle of the test.
    BrowserManagerTest() { pump(); }
    ~BrowserManagerTest() override
    {
        // The manager is shut down while the windows and the output still exist, and the pump then
        // delivers what is left in the queue. Once this body ends the members are destroyed.
        m_manager.shutdown();
        pump();
    }
    static void pump() { communication::ClientMonitorRegistry::Instance().serviceCalls(); }
    // Only the name and the URL matter to these tests; the rest of the description keeps its
    // defaults.
    static browser::JSPopupWindow window(const std::string& name, const std::string& url)
    {
        browser::JSPopupWindow described;
        described.name = name;
        described.url = url;
        return described;
    }
    BrowserPtr browserFor(const std::string& windowName, int identifier, const std::string& url = "")
    {
        // The window gets the browser's identifier, which windowForBrowser compares. With an empty
        // name no window is added, and a lookup for such a browser throws unless a test has added
        // a window with the same identifier.
        if (!windowName.empty()) {
            m_windows.add(windowName, identifier);
        }
        auto browser = std::make_shared<browser::testing_support::RecordingBrowser>(identifier);
        browser->url = url;
        return browser;
    }
    // A top-level window: its controller, then the host's window and browser.
    BrowserPtr attachTopLevel(browser::WindowType type, int identifier)
    {
        // The controller has to be pending before the browser is reported, because a browser that
        // matches no pending controller gets none.
        m_manager.createBrowserForTopLevelWindow(type);
        const BrowserPtr browser =
            browserFor(type == browser::WindowType::Main ? "mainWindow" : "authenticationWindow", identifier);
        m_manager.handleBrowserCreated(browser);
        return browser;
    }

    // The order of these members matters. The manager and the output both hold on to m_windows or
    // its record, so it comes first and is destroyed last.
    ManagerTestWindows m_windows;
    browser::testing_support::SignedOutToken m_token;
    BrowserManager m_manager{m_windows, m_token};
    ManagerTestOutput m_output{m_windows.record};
};

TEST_F(BrowserManagerTest, PopupsAttachOnlyByExactUrl)
{
    LogCapture log;
    ASSERT_NE(m_manager.create<internals::CommonPopupController>(window("a", "u1")), nullptr);
    ASSERT_NE(m_manager.create<internals::CommonPopupController>(window("b", "u2")), nullptr);
    // The URL is the key: a second pop-up for u1 is refused although its name is new, and the
    // first one stays pending.
    EXPECT_EQ(m_manager.create<internals::CommonPopupController>(window("c", "u1")), nullptr);
    EXPECT_EQ(log.count("Unexpected BrowserManager entry for URL u1; cannot create new window"), 1U);
    EXPECT_EQ(m_manager.pendingControllerCountForTesting(), 2U);

    // This URL matches neither pending pop-up and the browser has no window, so nothing is
    // attached and both pop-ups go on waiting.
    m_manager.handleBrowserCreated(browserFor("", 3, "u3"));
    EXPECT_EQ(m_manager.retrievePageController(3), nullptr);
    // The log line may name the command but must not show its arguments; the password in this
    // message is there to prove it.
    m_manager.handleMessageFromJs(3, R"({"Command":"Login","Arguments":{"password":"hunter2"}})");
    EXPECT_EQ(log.count("Received JS message for non-existent controller (id=3), message=Login"), 1U);
    EXPECT_EQ(log.count("hunter2"), 0U);
    m_manager.handleMessageFromJs(3, "not json");
    EXPECT_EQ(log.count("Received JS message for non-existent controller (id=3), message=<not a page command>"), 1U);

    int created = 0;
    QObject::connect(&m_manager, &BrowserManager::popupWindowCreated,
                     [&](std::string id, std::string, BrowserPtr, bool top) {
                         EXPECT_EQ(id, "b");
                         EXPECT_FALSE(top);
                         ++created;
                     });
    m_manager.handleBrowserCreated(browserFor("b", 4, "u2"));
    ASSERT_NE(m_manager.retrievePageController(4), nullptr);
    EXPECT_EQ(m_manager.retrievePageController(4)->getWindowId(), "b");
    EXPECT_EQ(created, 1);
    // The pop-up for u2 has left the pending list, and the one for u1 is still in it.
    EXPECT_EQ(m_manager.pendingControllerCountForTesting(), 1U);
}

TEST_F(BrowserManagerTest, TopLevelControllersAttachByWindowId)
{
    // The controllers are created in one order and their browsers reported in the other. A manager
    // that handed out controllers by age would give the main window the login controller and fail
    // below.
    m_manager.createBrowserForTopLevelWindow(browser::WindowType::Authentication);
    m_manager.createBrowserForTopLevelWindow(browser::WindowType::Main);
    EXPECT_EQ(m_manager.pendingControllerCountForTesting(), 2U);
    internals::ClientPagesController* pendingMain = nullptr;
    // What the main page is told before its browser exists waits for it.
    m_manager.handlePassMessageToMainWindow("early");
    const BrowserPtr main = browserFor("mainWindow", 11);
    m_manager.handleBrowserCreated(main);
    pendingMain = m_manager.findController<internals::ClientPagesController>("mainWindow");
    ASSERT_NE(pendingMain, nullptr);
    // Asked for by window id and by browser id, the manager must return the same object.
    EXPECT_EQ(m_manager.retrievePageController(11), pendingMain);
    const BrowserPtr login = browserFor("authenticationWindow", 12);
    m_manager.handleBrowserCreated(login);
    ASSERT_NE(m_manager.retrievePageController(12), nullptr);
    EXPECT_NE(dynamic_cast<internals::LoginPagesController*>(m_manager.retrievePageController(12)), nullptr);
    EXPECT_EQ(m_manager.pendingControllerCountForTesting(), 0U);
    pump();
    EXPECT_TRUE(m_output.hasText("11 early"));
    EXPECT_TRUE(m_manager.anyBrowserExists());

    // A plug-in's login browser (no window under a top-level id, no pending URL) gets nothing.
    m_manager.handleBrowserCreated(browserFor("", 13, "https://login.example/"));
    EXPECT_EQ(m_manager.retrievePageController(13), nullptr);
}

TEST_F(BrowserManagerTest, TitleBarButtonsFollowTheSettings)
{
    LogCapture log(8, {"Browser"});
    attachTopLevel(browser::WindowType::Main, 1);
    m_manager.create<internals::CommonPopupController>(window("tolvanChatWindow", "chat"));
    m_manager.handleBrowserCreated(browserFor("tolvanChatWindow", 2, "chat"));
    preferences::Preferences& settings = preferences::Preferences::Instance();

    // With this setting the window itself is left alone: the record holds the shutdown request and
    // no "close mainWindow".
    settings.setWhenClosingMainWindow(preferences::WhenClosingMainWindow::ExitTolvan);
    m_manager.handleWindowManipulationEvent("mainWindow", "close");
    pump();
    EXPECT_EQ(log.count("Closing main window requested. Will exit QOV TOLVAN."), 1U);
    EXPECT_EQ(m_windows.record, (std::vector<std::string>{"shutdown requested"}));

    m_windows.record.clear();
    settings.setWhenClosingMainWindow(preferences::WhenClosingMainWindow::MinimizeToTray);
    // Sent as a published action this time, not as a direct call. One pump brings it to the
    // manager, and the next delivers the tray action that the manager publishes while handling it.
    communication::ActionPublisher().publishAction(std::make_unique<WindowManipulationAction>("close", "mainWindow"));
    pump();
    pump();
    EXPECT_EQ(m_windows.record, (std::vector<std::string>{"close mainWindow", "tray minimised"}));

    m_windows.record.clear();
    settings.setWhenMinimizingMainWindow(preferences::WhenMinimizingMainWindow::MinimizeToTray);
    // The setting changes between two direct calls with no pump between them, so the manager has
    // to read it at each call. The first minimise gives "close mainWindow", the second "minimize
    // mainWindow".
    m_manager.handleWindowManipulationEvent("mainWindow", "minimize");
    settings.setWhenMinimizingMainWindow(preferences::WhenMinimizingMainWindow::MinimizeToTaskbar);
    m_manager.handleWindowManipulationEvent("mainWindow", "minimize");
    m_manager.handleWindowManipulationEvent("tolvanChatWindow", "close");
    m_manager.handleWindowManipulationEvent("tolvanChatWindow", "restore");
    m_manager.handleWindowManipulationEvent("tolvanChatWindow", "maximize");
    // The maximise button works as a toggle: for a window that is already maximised the same
    // command has to give "restore". The fake window does not set the flag itself, so the test
    // does.
    m_windows.wellKnownWindow("tolvanChatWindow").maximised = true;
    m_manager.handleWindowManipulationEvent("tolvanChatWindow", "maximize");
    // Neither of these two may touch a window: "dock" is no known button and is logged, and no
    // window is called "nobody".
    m_manager.handleWindowManipulationEvent("tolvanChatWindow", "dock");
    m_manager.handleWindowManipulationEvent("nobody", "close");
    // Eight calls since the record was cleared give six window entries and a single tray action,
    // as minimising to the taskbar publishes none.
    pump();
    // The tray action of the minimise follows the close it was published after.
    EXPECT_EQ(m_windows.record,
              (std::vector<std::string>{"close mainWindow", "minimize mainWindow", "close tolvanChatWindow",
                                        "restore tolvanChatWindow", "maximize tolvanChatWindow",
                                        "restore tolvanChatWindow", "tray minimised"}));
    EXPECT_EQ(log.count("Unrecognized top bar button id! Received id: 'dock'."), 1U);
}

TEST_F(BrowserManagerTest, GameLaunchesFollowTheSettingAndNeedAMainWindow)
{
    LogCapture log;
    preferences::Preferences& settings = preferences::Preferences::Instance();
    const fundamentals::GameReleaseKey key(fundamentals::SupportedPlatform("qov"), "9");
    settings.setWhenLaunchingGame(preferences::WhenLaunchingGame::MinimizeToTray);
    // No main window (a game started while the client has none): nothing happens.
    m_manager.handleGameLaunched(key);
    // Nothing is pumped yet, so this sees window calls alone. The record is not cleared later, so
    // a tray action queued by this launch would still show up as an extra entry at the end.
    EXPECT_TRUE(m_windows.record.empty());

    attachTopLevel(browser::WindowType::Main, 1);
    m_manager.handleGameLaunched(key);
    // The first launch with a window has closed it to the tray. For the next one the window counts
    // as hidden, so it must add a log line and nothing else.
    m_windows.wellKnownWindow("mainWindow").visible = false;
    m_manager.handleGameLaunched(key);
    settings.setWhenLaunchingGame(preferences::WhenLaunchingGame::MinimizeToTaskbar);
    // Visible again, so the launch with the taskbar setting meets a shown window and gives
    // "minimize mainWindow".
    m_windows.wellKnownWindow("mainWindow").visible = true;
    m_manager.handleGameLaunched(key);
    settings.setWhenLaunchingGame(preferences::WhenLaunchingGame::DoNothing);
    m_manager.handleGameLaunched(key);
    // There were five launches: without a window, to the tray, already hidden, to the taskbar and
    // with nothing to do. Two of them touch the window and one publishes the tray action.
    pump();
    EXPECT_EQ(m_windows.record,
              (std::vector<std::string>{"close mainWindow", "minimize mainWindow", "tray minimised"}));
    EXPECT_EQ(log.count("Main window is already hidden. Will not minimize to tray"), 1U);
}

TEST_F(BrowserManagerTest, ChatWindowsShowAfterTheDelayUnlessMinimised)
{
    LogCapture log(8, {"Browser"});
    m_manager.create<internals::CommonPopupController>(window("tolvanChatWindow", "chat"));
    const BrowserPtr chat = browserFor("tolvanChatWindow", 5, "chat");
    m_manager.handleBrowserCreated(chat);
    // The same browser reported again starts no second timer.
    m_manager.handleBrowserCreated(chat);
    // The window is shown only after a delay, so events are processed until the record has an
    // entry. Each round also runs the manager's own serviceCalls, which is separate from the
    // registry's queue that pump serves.
    ASSERT_TRUE(test_support::processEventsUntil([&] {
        m_manager.serviceCalls();
        return !m_windows.record.empty();
    }));
    EXPECT_EQ(m_windows.record, (std::vector<std::string>{"show tolvanChatWindow"}));
    EXPECT_EQ(log.count("handleWindowLoaded, window: tolvanChatWindow"), 1U);

    m_windows.wellKnownWindow("tolvanChatWindow").minimised = true;
    // Takes the same path to showing the window without waiting for the timer. The window now
    // counts as minimised, so the record stays at its one entry.
    m_manager.handleOnLoadingStateLoaded(5);
    EXPECT_EQ(m_windows.record.size(), 1U);

    // The settings window's timer, then its browser dropped by the provider: one Warning, and the
    // next event is handled.
    m_manager.create<internals::CommonPopupController>(window("tolvanSettingsWindow", "settings"));
    m_manager.handleBrowserCreated(browserFor("tolvanSettingsWindow", 6, "settings"));
    // Dropped only after the browser has been attached, so attaching finds the window and the
    // delayed lookup is the one that throws.
    m_windows.dropped.insert(6);
    // A failed show leaves nothing in the record, so the wait is for the log line instead.
    ASSERT_TRUE(test_support::processEventsUntil([&] {
        m_manager.serviceCalls();
        return log.count("windowForBrowser failed during handleWindowLoaded") == 1U;
    }));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("(id=6)")));
    // With the lookup working again the same browser can be shown, which proves that the earlier
    // error did not cost it its controller.
    m_windows.dropped.clear();
    m_manager.handleOnLoadingStateLoaded(6);
    EXPECT_EQ(m_windows.record.back(), "show tolvanSettingsWindow");
}

TEST_F(BrowserManagerTest, DestroyedBrowsersAndMaximisedStates)
{
    LogCapture log;
    // The main controller is left without a browser at first, so the news of the destroyed chat
    // window has to wait until one is attached.
    m_manager.createBrowserForTopLevelWindow(browser::WindowType::Main);
    m_manager.create<internals::CommonPopupController>(window("tolvanChatWindow", "chat"));
    m_manager.handleBrowserCreated(browserFor("tolvanChatWindow", 5, "chat"));
    std::vector<std::string> destroyed;
    QObject::connect(&m_manager, &BrowserManager::popupWindowDestroyed,
                     [&](std::string id, std::string) { destroyed.push_back(id); });
    m_manager.handleBrowserDestroyed(5);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"tolvanChatWindow"}));
    const BrowserPtr main = browserFor("mainWindow", 1);
    m_manager.handleBrowserCreated(main);
    pump();
    // The text is compared character by character. That works because the keys come in name order,
    // with "Arguments" before "Command". The leading 1 is the main browser, not the destroyed one.
    EXPECT_TRUE(m_output.hasText(R"(1 {"Arguments":{"WindowId":"tolvanChatWindow"},"Command":"BrowserDestroyed"})"))
        << ::testing::PrintToString(m_output.texts);

    m_manager.create<internals::CommonPopupController>(window("tolvanSettingsWindow", "settings"));
    m_manager.handleBrowserCreated(browserFor("tolvanSettingsWindow", 6, "settings"));
    // Clears the earlier texts, so the comparison below can cover the complete list and notice an
    // extra message.
    m_output.texts.clear();
    // The window's flag is false, so the page is told "restored". Of the two full-screen changes
    // that follow, the one for the settings window sends nothing and the one for the main window
    // is reported as "maximized". Both texts go to browser 1, the main page, even the one about
    // another window.
    m_manager.publishMaximizedStateOfWindow(m_windows.wellKnownWindow("tolvanSettingsWindow"));
    m_manager.handleFullscreenStateChanged("tolvanSettingsWindow", true);
    m_manager.handleFullscreenStateChanged("mainWindow", true);
    pump();
    EXPECT_EQ(
        m_output.texts,
        (std::vector<std::string>{
            R"(1 {"Arguments":{"state":"restored","windowName":"tolvanSettingsWindow"},"Command":"SetWindowMaximizedState"})",
            R"(1 {"Arguments":{"state":"maximized","windowName":"mainWindow"},"Command":"SetWindowMaximizedState"})"}));

    m_manager.makePopupWindowVisible(99, true);
    EXPECT_EQ(log.count("Attempted to bring pop-up window with id=99 which does not exist (or its handler isnull)."),
              1U);
    // The main window's own controller is no longer found when its destruction would be reported
    // to it, so a log line takes the place of the message.
    m_manager.handleBrowserDestroyed(1);
    EXPECT_EQ(log.count("Couldn't find main window controller during handleBrowserDestroyed"), 1U);

    // After shut-down nothing is routed and titles are ignored.
    int titles = 0;
    QObject::connect(&m_manager, &BrowserManager::browserTitleChanged,
                     [&](std::string, std::string, BrowserPtr) { ++titles; });
    // Counted once before the shut-down to prove that the signal is connected; without this an
    // unchanged count afterwards would mean nothing.
    m_manager.handleBrowserTitleChanged(6, "Settings");
    EXPECT_EQ(titles, 1);
    // The fixture's destructor shuts the manager down once more, so a second shut-down has to be
    // tolerated.
    m_manager.shutdown();
    m_manager.handleBrowserTitleChanged(6, "Settings");
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(m_manager.retrievePageController(6), nullptr);
    EXPECT_FALSE(m_manager.anyBrowserExists());
}

// The command's name a line shows of a page's text is read from a text counted first: one of
// millions of values is no command, and no document of it is built.
TEST(BrowserManagerCommandName, IsReadOnlyFromATextWithinAPagesBounds)
{
    // Builds a page command with the given number of equal elements: 3 and "0" give
    // {"Command":"GetSettings","Arguments":{"ids":[0,0,0]}}. The large texts therefore contain a
    // command name too, and are turned down for their size alone.
    const auto command = [](std::size_t count, const std::string& element) {
        std::string text = R"({"Command":"GetSettings","Arguments":{"ids":[)";
        for (std::size_t index = 0; index < count; ++index) {
            text += index == 0 ? element : "," + element;
        }
        return text + "]}}";
    };
    struct Row {
        std::string text;
        std::string name;
    };
    // The rows vary the shape as well as the size: plain values, empty arrays, empty objects and
    // 100,000 levels of nesting. The first large one has about 4 million characters, 2,000,000
    // zeros and the commas between them.
    const std::vector<Row> rows = {
        {command(3, "0"), "GetSettings"},
        {command(2'000'000, "0"), "<not a page command>"},
        {command(2'000'000, "[]"), "<not a page command>"},
        {command(1'000'000, "{}"), "<not a page command>"},
        {std::string(100'000, '[') + std::string(100'000, ']'), "<not a page command>"},
    };
    for (const Row& row : rows) {
        // Only the start of the text is shown, or a failure would print millions of characters.
        SCOPED_TRACE(row.text.substr(0, 60));
        // The texts already exist, so their memory belongs to the starting level. The reset has to
        // come before that level is read, or the peak of an earlier row could hide the growth
        // caused by this one.
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        EXPECT_EQ(BrowserManager::commandNameForLog(row.text), row.name);
        // The limit is 16,777,216 bytes, about 8 for each of 2,000,000 values. That leaves room to
        // scan or copy the text, but not to build a document with an entry for every value.
        EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{16} * 1024 * 1024);
    }
}

}  // namespace
}  // namespace tolvan::ui
