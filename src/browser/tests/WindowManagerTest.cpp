#include "browser/internals/WindowManager.h"
#include "browser/CefBrowserMonitor.h"
#include "browser/ClientCefWindow.h"
#include "browser/NativeWindowListener.h"
#include "browser/ResourceProvider.h"
#include "browser/SimpleDownloadCefUrlRequestClient.h"
#include "browser/WindowFocusStateChangedAction.h"
#include "browser/WindowType.h"
#include "browser/internals/WindowConfiguration.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/WindowPlacement.h"
#include "browser/internals/engine/BrowserHost.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tests/WindowTestSupport.h"
#include "error_handling/TracedError.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include <chrono>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::browser {
namespace {

using internals::ScreenRect;
using internals::WindowManager;
using internals::engine::BrowserPtr;
using internals::engine::DraggableRegion;
using testing_support::RecordingBrowser;
using testing_support::RecordingBrowserHost;
using testing_support::RecordingNativeWindow;

// The order of the members matters. The manager is built from the icons, queue, listener and host,
// so they are declared before it, and it is destroyed before they are.
class WindowManagerTest : public ::testing::Test {
protected:
    // Nothing a case queued reaches the monitors of later cases.
    ~WindowManagerTest() override { testing_support::serviceBrowserCalls(); }
    // The returned reference ends with the window, for example after destroyWindow or
    // handleBrowserDestroyed. A case that needs the browser or native window afterwards has to
    // fetch it first; the host keeps those two alive.
    ClientCefWindow& createWindow(WindowType type, const std::string& name)
    {
        return m_manager.createWellKnownWindow(type, WindowInfo{true, 0, 0, false, 0, 0, false}, name,
                                               "file:///web/" + name + ".html", m_client);
    }
    // A window has the identifier of its browser, which is also the key of both maps in the host.
    // An unknown identifier makes at() throw, which fails the case.
    RecordingNativeWindow& nativeOf(const AbstractWindow& window) { return *m_host.windows.at(window.identifier()); }
    RecordingBrowser& browserOf(const AbstractWindow& window) { return *m_host.browsers.at(window.identifier()); }
    // Returns the message of a TracedError, or "no error" when the action returns normally, so
    // that a missing exception shows up as a plain text mismatch. Exceptions of other types pass
    // through and fail the case.
    static std::string tracedMessage(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const error_handling::TracedError& error) {
            return error.message();
        }
        return "no error";
    }

    internals::engine::Client m_client;
    testing_support::NoIconResources m_icons;
    NativeWindowListener m_listener;
    internals::WindowInfoCreationQueue m_queue;
    RecordingBrowserHost m_host;
    WindowManager m_manager{m_icons, m_queue, m_listener, m_host};
    testing_support::PublishedBrowserActions m_published;
};

TEST(WindowTypeFromIdTest, NamesToKinds)
{
    // Names must match exactly, including case. Whatever is not known, the empty name too, becomes
    // Generic instead of an error.
    const std::vector<std::pair<std::string, WindowType>> rows = {
        {"mainWindow", WindowType::Main},
        {"authenticationWindow", WindowType::Authentication},
        {"tolvanChatWindow", WindowType::Chat},
        {"tolvanSettingsWindow", WindowType::Settings},
        {"platformConflictPromptX", WindowType::PlatformConflictPrompt},
        {"nope", WindowType::Generic},
        {"", WindowType::Generic},
        {"MAINWINDOW", WindowType::Generic},
    };
    for (const auto& [name, expected] : rows) {
        EXPECT_EQ(windowTypeFromId(name), expected) << name;
    }
    EXPECT_EQ(fmt::format("{:f}", WindowType::PluginLogin), "PluginLogin (9)");
    EXPECT_EQ(fmt::format("{:n}", WindowType::PluginLogin), "PluginLogin");
}

TEST_F(WindowManagerTest, WellKnownWindowsByNameAndBrowser)
{
    ClientCefWindow& main = createWindow(WindowType::Main, "mainWindow");
    ClientCefWindow& login = createWindow(WindowType::Authentication, "authenticationWindow");
    EXPECT_TRUE(m_manager.wellKnownWindowExists("mainWindow"));
    EXPECT_EQ(&m_manager.wellKnownWindow("authenticationWindow"), &login);
    EXPECT_EQ(&m_manager.windowForBrowser(m_host.browsers.at(main.identifier())), &main);
    EXPECT_EQ(tracedMessage([&] { m_manager.wellKnownWindow("nope"); }),
              "Trying to get well known window (nope) which doesn't exist");
    // This browser was not made by the host and not added to the manager. Looking up its window is
    // an error, while asking whether it is a popup simply answers no.
    const auto stranger = std::make_shared<RecordingBrowser>(99);
    EXPECT_EQ(tracedMessage([&] { m_manager.windowForBrowser(stranger); }),
              "Trying to get window for browser that is unknown to WindowManager.");
    EXPECT_EQ(tracedMessage([&] { m_manager.nativeWindowForBrowserId(99); }),
              "Trying to get window for browserId that is unknown to WindowManager.");
    EXPECT_FALSE(m_manager.isPopupBrowser(browserOf(main)));
    EXPECT_TRUE(m_manager.isPopupBrowser(browserOf(login)));
    EXPECT_FALSE(m_manager.isPopupBrowser(*stranger));
    EXPECT_TRUE(m_manager.isMainWindowBrowser(browserOf(main)));

    // Only the client's own pages get file powers; the login window ends at exactly its size.
    ASSERT_EQ(m_host.requests.size(), 2U);
    EXPECT_TRUE(m_host.requests[0].fileUrlPowers);
    // A recording window begins with the requested frame, or 300 by 200 without one, so these
    // numbers show the size the login window has once its creation is complete.
    EXPECT_EQ(nativeOf(login).windowFrame.width, 390);
    EXPECT_EQ(nativeOf(login).windowFrame.height, 685);
    EXPECT_TRUE(nativeOf(main).kept);
    EXPECT_FALSE(nativeOf(login).kept);

    try {
        (void)m_manager.hasPopupWindowInfoInQueue();
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unimplemented function: hasPopupWindowInfoInQueue.");
    }
}

TEST_F(WindowManagerTest, ClosingKeepsTheMainWindowUnlessForced)
{
    ClientCefWindow& main = createWindow(WindowType::Main, "mainWindow");
    main.show();
    main.close();
    // Main is a kept window: close() hides it and its browser lives on, so it can be shown again
    // with its page intact. Only after setForceCloseEnabled(true) does the same call reach the
    // browser.
    EXPECT_FALSE(nativeOf(main).visible);
    EXPECT_EQ(browserOf(main).closes, 0);
    EXPECT_EQ(main.identifier(), 1);
    main.maximize();
    main.restore();
    // One toggle for maximize and one for restore, which also shows that both still reach the
    // native window while it is hidden.
    EXPECT_EQ(std::count(nativeOf(main).calls.begin(), nativeOf(main).calls.end(), "fullscreen"), 2);
    main.setForceCloseEnabled(true);
    main.close();
    EXPECT_EQ(browserOf(main).closes, 1);

    // A window that is not kept is marked closing when its native window closes: it then reports
    // itself visible and minimised and sends nothing to a native window.
    ClientCefWindow& chat = createWindow(WindowType::Chat, "tolvanChatWindow");
    // Closing starts from the native side here. As the chat window is not kept, the recording
    // window calls aboutToClose, and that callback marks the ClientCefWindow as closing.
    nativeOf(chat).close();
    EXPECT_TRUE(chat.isClosing());
    EXPECT_TRUE(chat.isVisible());
    EXPECT_TRUE(chat.isMinimized());
    EXPECT_EQ(chat.window(), nullptr);
    chat.setTitle("ignored");
    // The title set after closing was dropped. Passing it on would mean using a native window that
    // is going away.
    EXPECT_EQ(nativeOf(chat).windowTitle, "");
}

// What the pages hear of a window's full screen.
class FullScreenReports : public CefBrowserMonitor {
public:
    void handleFullscreenStateChanged(const std::string& window, bool fullScreen) override
    {
        reports.push_back(window + (fullScreen ? " maximized" : " restored"));
    }
    std::vector<std::string> reports;
};

TEST_F(WindowManagerTest, FullScreenIsTheMaximisedStateAndAFixedSizeWindowHasNone)
{
    ClientCefWindow& main = createWindow(WindowType::Main, "mainWindow");
    ClientCefWindow& login = createWindow(WindowType::Authentication, "authenticationWindow");
    // The native window can only flip its full screen, so the number of flips shows whether the
    // current state was looked at first. Without that look, a second maximize() would undo the
    // first.
    const auto toggles = [this](const ClientCefWindow& window) {
        return std::count(nativeOf(window).calls.begin(), nativeOf(window).calls.end(), "fullscreen");
    };
    // Either button asks for a state, not for a change: asked twice it changes once.
    main.restore();
    EXPECT_EQ(toggles(main), 0);
    main.maximize();
    main.maximize();
    EXPECT_TRUE(main.isMaximized());
    EXPECT_EQ(toggles(main), 1);
    main.restore();
    main.restore();
    EXPECT_FALSE(main.isMaximized());
    EXPECT_EQ(toggles(main), 2);
    service_library::LogCapture log;
    login.maximize();
    EXPECT_FALSE(login.isMaximized());
    EXPECT_EQ(toggles(login), 0);
    EXPECT_EQ(log.count("The window 'authenticationWindow' cannot be maximised."), 1U);

    // The window's own change reaches the pages, however it came about (the window system's too).
    testing_support::serviceBrowserCalls();
    // Constructing the monitor is enough to have it receive reports; it is not handed to the
    // manager.
    FullScreenReports seen;
    nativeOf(main).events.fullScreenChanged(true);
    nativeOf(main).events.fullScreenChanged(false);
    testing_support::serviceBrowserCalls();
    EXPECT_EQ(seen.reports, (std::vector<std::string>{"mainWindow maximized", "mainWindow restored"}));
}

TEST_F(WindowManagerTest, DestroyingWindowsByName)
{
    createWindow(WindowType::Main, "mainWindow");
    ClientCefWindow& login = createWindow(WindowType::Authentication, "authenticationWindow");
    // Taken before the window is destroyed, because login is a dangling reference afterwards. The
    // host still holds the browser, so its close count can be read.
    RecordingBrowser& loginBrowser = browserOf(login);
    createWindow(WindowType::Chat, "tolvanChatWindow");
    EXPECT_FALSE(m_manager.destroyWindow("nope"));
    EXPECT_EQ(m_manager.windowsForTesting().size(), 3U);
    EXPECT_TRUE(m_manager.destroyWindow("authenticationWindow"));
    EXPECT_EQ(loginBrowser.closes, 1);
    EXPECT_FALSE(m_manager.wellKnownWindowExists("authenticationWindow"));
    EXPECT_EQ(m_manager.windowsForTesting().size(), 2U);

    // The name is free again once its window is destroyed. This brings the count back to three,
    // and keeping just mainWindow then takes it down to one.
    createWindow(WindowType::Authentication, "authenticationWindow");
    m_manager.destroyAllWindowsExcept({"mainWindow"});
    EXPECT_TRUE(m_manager.wellKnownWindowExists("mainWindow"));
    EXPECT_FALSE(m_manager.wellKnownWindowExists("authenticationWindow"));
    EXPECT_FALSE(m_manager.wellKnownWindowExists("tolvanChatWindow"));
    EXPECT_EQ(m_manager.windowsForTesting().size(), 1U);

    // A browser reported destroyed takes its window along; an unknown one changes nothing.
    m_manager.handleBrowserDestroyed(77);
    EXPECT_EQ(m_manager.windowsForTesting().size(), 1U);
    // The argument is evaluated before the call, so the identifier is read while the window still
    // exists.
    m_manager.handleBrowserDestroyed(m_manager.wellKnownWindow("mainWindow").identifier());
    EXPECT_TRUE(m_manager.windowsForTesting().empty());
    EXPECT_FALSE(m_manager.wellKnownWindowExists("mainWindow"));
}

TEST_F(WindowManagerTest, FocusFollowsActivation)
{
    // Empties the queue and the list of published names, so that the counts below start with the
    // creation of the main window.
    testing_support::serviceBrowserCalls();
    m_published.names.clear();
    ClientCefWindow& main = createWindow(WindowType::Main, "mainWindow");
    testing_support::serviceBrowserCalls();
    // The recording window fires no activation event of its own accord, so this first action comes
    // from creating the window, which counts as focused from the start.
    EXPECT_EQ(m_published.count<WindowFocusStateChangedAction>(), 1);
    EXPECT_EQ(m_manager.focusMonitor().windowFocusState("mainWindow"), client_base::FocusState::Focused);
    nativeOf(main).events.activationChanged(false);
    nativeOf(main).events.activationChanged(false);
    testing_support::serviceBrowserCalls();
    // Two reports of lost activation add one action, not two: an unchanged state is not published
    // again. The total goes from 1 to 2.
    EXPECT_EQ(m_published.count<WindowFocusStateChangedAction>(), 2);
    EXPECT_FALSE(m_manager.isAnyWindowFocused());
    nativeOf(main).events.activationChanged(true);
    // The focus state itself changes at once. Only the published action waits in the queue, so
    // nothing has to be serviced before asking.
    EXPECT_TRUE(m_manager.isAnyWindowFocused());

    // Once the window object is gone, its native window's callbacks are disarmed.
    const std::shared_ptr<RecordingNativeWindow> native = m_host.windows.at(main.identifier());
    m_manager.handleBrowserDestroyed(main.identifier());
    EXPECT_FALSE(native->events.activationChanged);
}

TEST_F(WindowManagerTest, DraggableRegionsReachTheWindow)
{
    service_library::LogCapture log;
    ClientCefWindow& main = createWindow(WindowType::Main, "mainWindow");
    const std::vector<DraggableRegion> regions = {{0, 0, 800, 40, true}, {700, 0, 100, 40, false}};
    m_manager.handleDraggableRegionsChanged(main.identifier(), "", regions);
    // The same regions again are still passed on and logged, hence two updates and two log lines.
    m_manager.handleDraggableRegionsChanged(main.identifier(), "", regions);
    EXPECT_EQ(nativeOf(main).regions, regions);
    EXPECT_EQ(nativeOf(main).regionUpdates, 2);
    EXPECT_EQ(log.count("Received draggable regions changed event."), 2U);
    // For an unknown browser the lookup error is caught and logged instead of reaching the caller,
    // and the main window's regions stay as they were.
    m_manager.handleDraggableRegionsChanged(42, "", regions);
    EXPECT_EQ(log.count("Failed setting draggable regions. Error (Trying to get window for browserId that is unknown "
                        "to WindowManager.)"),
              1U);
    EXPECT_EQ(nativeOf(main).regionUpdates, 2);

    // The region at the top of a 600-point page sits at 560 counted from the bottom; a point in a
    // draggable region and in a later non-draggable one does not move the window.
    EXPECT_EQ(internals::dragRegionFrame(600, {0, 0, 800, 40, true}).y, 560);
    // The point 750, 10 lies in both regions and the later, non-draggable one decides. The point
    // 100, 10 lies in the first alone, and 100, 50 is below its height of 40.
    EXPECT_FALSE(internals::draggableRegionAt(regions, 750, 10));
    EXPECT_TRUE(internals::draggableRegionAt(regions, 100, 10));
    EXPECT_FALSE(internals::draggableRegionAt(regions, 100, 50));
}

TEST_F(WindowManagerTest, ShutdownCompletesOnceBeforeAnyBrowserCloses)
{
    ClientCefWindow& main = createWindow(WindowType::Main, "mainWindow");
    // References to the browsers are taken now because shutdown destroys the windows.
    RecordingBrowser& mainBrowser = browserOf(main);
    RecordingBrowser& chatBrowser = browserOf(createWindow(WindowType::Chat, "tolvanChatWindow"));
    int completions = 0;
    // Starts at -1 so that the 0 expected below can only have been written by the completion
    // callback.
    int closesAtCompletion = -1;
    m_manager.shutdown([&] {
        ++completions;
        closesAtCompletion = mainBrowser.closes + chatBrowser.closes;
    });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(closesAtCompletion, 0);
    // Shutdown closes the main window's browser as well, without force close having been set.
    EXPECT_EQ(mainBrowser.closes, 1);
    EXPECT_EQ(chatBrowser.closes, 1);
    EXPECT_TRUE(m_manager.isShuttingDown());
    EXPECT_TRUE(m_manager.windowsForTesting().empty());
    EXPECT_FALSE(m_manager.wellKnownWindowExists("mainWindow"));
}

TEST_F(WindowManagerTest, PopupsAreAdoptedAndPlaced)
{
    // This browser did not come from createBrowser, so the host makes native window 50 when it is
    // first asked for it through nativeWindow.
    const auto popup = std::make_shared<RecordingBrowser>(50);
    m_host.browsers[50] = popup;
    ClientCefWindow& window =
        m_manager.addWellKnownWindow(WindowType::FriendsList, WindowInfo{}, "tolvanFriendsList", popup);
    EXPECT_EQ(&m_manager.wellKnownWindow("tolvanFriendsList"), &window);
    // Friends list: at the mouse pointer.
    EXPECT_EQ(nativeOf(window).windowFrame.x, 7);
    EXPECT_EQ(nativeOf(window).windowFrame.y, 9);
    EXPECT_TRUE(m_manager.isPopupBrowser(*popup));
}

TEST_F(WindowManagerTest, AWindowPutAwayAsksWhetherTheTrayIconIsShownNow)
{
    ClientCefWindow& main = createWindow(WindowType::Main, "mainWindow");
    const auto& events = nativeOf(main).events;
    ASSERT_TRUE(events.trayIconShown);
    // No tray component: no icon, so the window is minimised.
    EXPECT_FALSE(events.trayIconShown());
    bool shown = false;
    int asked = 0;
    // Set after the window was created on purpose: the window's callback must ask the manager anew
    // at each call and not keep an answer or a function from its creation.
    m_manager.setTrayIconShown([&] {
        ++asked;
        return shown;
    });
    EXPECT_FALSE(events.trayIconShown());
    // A tray that came after the window: the next put-away sees it.
    shown = true;
    EXPECT_TRUE(events.trayIconShown());
    // The call made before the function was set did not reach it, so two of the three questions
    // are counted.
    EXPECT_EQ(asked, 2);
}

// The main window's moves and resizes reach the user's settings for the next start: the last frame
// of a drag once the frames pause, one still pending at once at shut-down. Other windows' frames
// are not kept.
TEST(WindowFrameKeeperTest, TheMainWindowsLastFrameIsStoredForTheNextStart)
{
    // The whole scenario runs in the child and comes back as one text, so observations are
    // collected in seen and compared at the end.
    const std::string result = service_library::testing_support::runInChild([] {
        // Gives "none" while no position is stored; otherwise the stored frame as "x,y
        // widthxheight".
        const auto stored = [] {
            if (!preferences::Preferences::Instance().isWindowPositionSet()) {
                return std::string("none");
            }
            const ScreenRect frame = internals::storedMainWindowPlacement();
            return fmt::format("{},{} {}x{}", frame.x, frame.y, frame.width, frame.height);
        };
        internals::engine::Client client;
        testing_support::NoIconResources icons;
        NativeWindowListener listener;
        internals::WindowInfoCreationQueue queue;
        RecordingBrowserHost host;
        std::vector<std::string> seen;
        WindowManager manager{icons, queue, listener, host};
        const WindowInfo info{true, 0, 0, false, 0, 0, false};
        ClientCefWindow& main =
            manager.createWellKnownWindow(WindowType::Main, info, "mainWindow", "file:///m", client);
        ClientCefWindow& chat =
            manager.createWellKnownWindow(WindowType::Chat, info, "tolvanChatWindow", "file:///c", client);
        RecordingNativeWindow& native = *host.windows.at(main.identifier());
        // A window whose frames are not kept gets no frameChanged callback at all.
        seen.push_back(host.windows.at(chat.identifier())->events.frameChanged ? "chat kept" : "chat not kept");
        // A drag and a resize: a frame for every step.
        for (int x = 0; x <= 115; x += 5) {
            native.events.frameChanged({x, 50 + x % 2, 1170 + x, 800});
        }
        // No events have been processed since the drag, so nothing may be stored yet.
        seen.push_back(stored());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Storing after the pause depends on the event loop, so events must be processed here. The
        // 30 seconds are just a limit for failure; the loop ends as soon as a frame is stored.
        while (stored() == "none" && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        seen.push_back(stored());
        native.events.frameChanged({200, 60, 1250, 700});
        // Follows the new frame without any event processing between, so 200,60 1250x700 can only
        // have been stored by the shutdown itself.
        manager.shutdown([] {});
        seen.push_back(stored());
        // The settings file is the whole test program's: later cases find no frame stored.
        preferences::Preferences::Instance().setWindowPos(std::numeric_limits<int>::min(),
                                                          std::numeric_limits<int>::min());
        preferences::Preferences::Instance().setWindowSize(800, 1740);
        return fmt::format("{}", fmt::join(seen, "; "));
    });
    EXPECT_EQ(result, "chat not kept; none; 115,51 1285x800; 200,60 1250x700");
}

TEST(SimpleDownloadCefUrlRequestClientTest, PiecesAreJoinedInOrder)
{
    // The subclass adds nothing, so the joining and the answer about credentials are the base
    // class's own.
    class Collector : public SimpleDownloadCefUrlRequestClient {};
    Collector collector;
    QNetworkReply* const noReply = nullptr;
    // The empty piece in the middle neither ends the download nor adds anything: the later pieces
    // still follow "ab".
    for (const char* piece : {"ab", "", "cd", "e"}) {
        collector.OnDownloadData(*noReply, piece, std::strlen(piece));
    }
    EXPECT_EQ(collector.downloadedData(), "abcde");
    EXPECT_FALSE(collector.GetAuthCredentials());
}

}  // namespace
}  // namespace tolvan::browser
