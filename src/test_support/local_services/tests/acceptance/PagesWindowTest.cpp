#include "test_support/PageDriver.h"
#include "test_support/local_services/SampleCatalogue.h"
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"
#include "test_support/local_services/tests/acceptance/TestDesktop.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

// The client's per-user settings file in a root, where the main window's frame is kept.
fs::path userSettingsFile(const RunRoot& root)
{
    return root.home() / ".local" / "share" / "Qovcorp" / "Tolvan" / "Configuration" / "config.json";
}

Poco::JSON::Object::Ptr readUserSettings(const RunRoot& root)
{
    std::ifstream file(userSettingsFile(root));
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    try {
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        return new Poco::JSON::Object();
    }
}

// The frame the settings hold for the main window; none before one is stored.
std::optional<DesktopGeometry> storedFrame(const RunRoot& root)
{
    const Poco::JSON::Object::Ptr settings = readUserSettings(root);
    for (const char* key : {"window.x", "window.y", "window.width", "window.height"}) {
        if (!settings->has(key)) {
            return std::nullopt;
        }
    }
    return DesktopGeometry{settings->getValue<int>("window.x"), settings->getValue<int>("window.y"),
                           settings->getValue<int>("window.width"), settings->getValue<int>("window.height")};
}

// Stores the frame as an earlier run of the client would have.
void storeFrame(const RunRoot& root, const DesktopGeometry& frame)
{
    Poco::JSON::Object::Ptr settings = readUserSettings(root);
    settings->set("window.x", frame.x);
    settings->set("window.y", frame.y);
    settings->set("window.width", frame.width);
    settings->set("window.height", frame.height);
    fs::create_directories(userSettingsFile(root).parent_path());
    std::ofstream file(userSettingsFile(root), std::ios::trunc);
    settings->stringify(file);
}

std::string describe(const std::optional<DesktopGeometry>& frame)
{
    if (!frame) {
        return "none";
    }
    std::ostringstream text;
    text << frame->width << "x" << frame->height << " at (" << frame->x << "," << frame->y << ")";
    return text.str();
}

// The keys of the library's tiles that have their data, in order of their keys.
constexpr const char* libraryTiles =
    "Array.prototype.map.call(document.querySelectorAll('#library .tile:not(.pending)'),"
    " function (tile) { return tile.getAttribute('data-key'); }).sort().join(',')";

// The main window on a real X display with a window manager: where the user left it, always with
// its title bar in reach, through trays and displays that come and go.
class PagesWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.startServicesForPages()) << "the local services did not start";
        ASSERT_EQ(m_root.signIn(), 0);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            std::ofstream(fs::current_path() / ("pages-" + name + ".log"), std::ios::trunc) << m_root.logText();
            std::error_code ignored;
            fs::copy_file(m_root.root() / "client.err", fs::current_path() / ("pages-" + name + ".err"),
                          fs::copy_options::overwrite_existing, ignored);
        }
    }

    // Ends the running client as a terminal's Ctrl+C would; whether its shut-down went to its end.
    // (Its exit status on an X display is the leak checker's: libraries of the display leak.)
    bool stopClient()
    {
        const std::size_t from = m_root.logLineCount();
        m_root.interactiveClient()->kill(SIGTERM);
        noteCaseWait("the client to end after SIGTERM", m_root.logFile());
        m_root.interactiveClient()->wait();
        return m_root.waitForLog("Client terminated", from);
    }

    // A desktop of the case's own, one screen of that size, with the client started on it (through
    // the launcher, when one is given).
    void startOnDesktop(const std::string& screen = "1440x900", const std::vector<std::string>& launcher = {})
    {
        m_desktop = std::make_unique<TestDesktop>(m_root.root() / "desktop", false, screen);
        ASSERT_TRUE(m_desktop->problem().empty()) << m_desktop->problem();
        m_client = std::make_unique<DesktopClient>(m_root, *m_desktop);
        const std::string failure = m_client->start(launcher);
        ASSERT_TRUE(failure.empty()) << failure;
    }

    RunRoot m_root;
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<DesktopClient> m_client;
};

TEST_F(PagesWindowTest, PagesTheMovedAndResizedWindowOpensThereAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(startOnDesktop());
    TestDesktop& desktop = *m_desktop;
    DesktopClient& client = *m_client;

    // The user moves and resizes the window (through the window manager, as a drag does).
    const DesktopGeometry left{115, 50, 1300, 800};
    desktop.output({"/usr/bin/xdotool", "windowsize", client.window(), "1300", "800"});
    desktop.output({"/usr/bin/xdotool", "windowmove", client.window(), "115", "50"});
    noteCaseWait("the window moved and resized", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([&] { return desktop.geometry(client.window()) == left; }))
        << describe(desktop.geometry(client.window()));
    noteCaseWait("the frame in the user's settings", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([&] { return storedFrame(m_root) == left; })) << describe(storedFrame(m_root));
    ASSERT_TRUE(stopClient()) << "the client did not shut down";

    const std::string again = client.start();
    ASSERT_TRUE(again.empty()) << again;
    EXPECT_EQ(describe(desktop.geometry(client.window())), describe(left));
}

// A desktop that runs no session bus (nothing names one, and the user has none at its usual
// place), with a dbus-launch on the PATH that never answers, as one on a busy machine or a child
// that never reaches it: the client starts no bus of its own, so its start never waits for one,
// and its window opens with the tray looked for on the display.
TEST_F(PagesWindowTest, PagesADesktopWithoutASessionBusOpensTheWindowWithoutStartingABus)
{
    const fs::path programs = m_root.root() / "programs";
    const fs::path called = m_root.root() / "dbus-launch-called";
    fs::create_directories(programs);
    // It answers nothing for as long as the program that started it runs.
    std::ofstream(programs / "dbus-launch")
        << "#!/bin/sh\necho \"$*\" >>'" << called.string() << "'\nwhile kill -0 $PPID 2>/dev/null; do sleep 1; done\n";
    fs::permissions(programs / "dbus-launch", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ASSERT_NO_FATAL_FAILURE(
        startOnDesktop("1440x900", {"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS",
                                    "PATH=" + programs.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}));
    EXPECT_TRUE(m_root.waitForLog("The desktop has no system tray yet", 0));
    std::ifstream asked(called);
    EXPECT_FALSE(asked.is_open()) << std::string(std::istreambuf_iterator<char>(asked), {});
}

struct ReachCase {
    const char* name;
    const char* screen;
    std::optional<DesktopGeometry> stored;
    // Else the settings file as an earlier run or a hand left it, which the case finds unchanged
    // but for the frame.
    const char* storedText = nullptr;
};

void PrintTo(const ReachCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// Wherever an earlier run left the window, and however small the screen, the window opens on the
// screen with its title bar, its buttons and the page's navigation in reach.
class PagesWindowReachTest : public PagesWindowTest, public testing::WithParamInterface<ReachCase> {};

TEST_P(PagesWindowReachTest, PagesTheWindowOpensWithItsBarAndButtonsOnTheScreen)
{
    if (GetParam().stored) {
        storeFrame(m_root, *GetParam().stored);
    }
    if (GetParam().storedText != nullptr) {
        fs::create_directories(userSettingsFile(m_root).parent_path());
        std::ofstream(userSettingsFile(m_root), std::ios::trunc) << GetParam().storedText;
    }
    ASSERT_NO_FATAL_FAILURE(startOnDesktop(GetParam().screen));
    TestDesktop& desktop = *m_desktop;
    DesktopClient& client = *m_client;

    int screenWidth = 0;
    int screenHeight = 0;
    ASSERT_EQ(std::sscanf(GetParam().screen, "%dx%d", &screenWidth, &screenHeight), 2);
    const DesktopGeometry window = desktop.geometry(client.window());
    EXPECT_GE(window.x, 0) << describe(window);
    EXPECT_GE(window.y, 0) << describe(window);
    EXPECT_LE(window.x + window.width, screenWidth) << describe(window);
    EXPECT_LE(window.y + window.height, screenHeight) << describe(window);
    // The page is laid out in the window: the title, the three buttons and "Library" inside it.
    noteCaseWait("the title bar laid out in the window", m_root.logFile());
    EXPECT_TRUE(client.page().waitUntil(
        "(function () { var inside = function (node) { var r = node && node.getBoundingClientRect();"
        " return !!r && r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth"
        " && r.bottom <= window.innerHeight; };"
        " var buttons = document.querySelectorAll('#titlebar .titlebar-button');"
        " return window.innerWidth === " +
            std::to_string(window.width) +
            " && buttons.length === 3 && Array.prototype.every.call(buttons, inside)"
            " && inside(document.querySelector('#titlebar .titlebar-title'))"
            " && inside(document.getElementById('nav-library')); })()",
        desktopStepTimeout))
        << describe(window);
    if (GetParam().storedText != nullptr) {
        const Poco::JSON::Object::Ptr settings = readUserSettings(m_root);
        EXPECT_TRUE(settings->has("limitBandwidth") && settings->getValue<bool>("limitBandwidth"));
        EXPECT_EQ(settings->optValue<std::string>("skinId", ""), "dark");
    }
}

INSTANTIATE_TEST_SUITE_P(PagesWindowReach, PagesWindowReachTest,
                         testing::Values(ReachCase{"AStoredPlaceOffEveryScreen", "1440x900",
                                                   DesktopGeometry{3000, 200, 1300, 800}},
                                         ReachCase{"AScreenOf800x600", "800x600", std::nullopt},
                                         ReachCase{"AScreenOf1024x768AndAFrameLargerThanIt", "1024x768",
                                                   DesktopGeometry{115, 50, 1300, 800}},
                                         ReachCase{"AStoredWidthOfMinusOne", "1440x900", std::nullopt,
                                                   R"({"limitBandwidth": true, "skinId": "dark", "window.x": 100,)"
                                                   R"( "window.y": 50, "window.width": -1, "window.height": 600})"},
                                         ReachCase{"AStoredPlaceThatIsText", "1440x900", std::nullopt,
                                                   R"({"limitBandwidth": true, "skinId": "dark", "window.x": "abc",)"
                                                   R"( "window.y": 50, "window.width": 900, "window.height": 600})"},
                                         ReachCase{"AStoredFrameOf0x0", "1440x900", DesktopGeometry{0, 0, 0, 0}},
                                         ReachCase{"AHugeStoredFrame", "1024x768", std::nullopt,
                                                   R"({"limitBandwidth": true, "skinId": "dark", "window.x": 99999,)"
                                                   R"( "window.y": 4294967295, "window.width": 4294967295,)"
                                                   R"( "window.height": 99999})"}),
                         [](const testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// The main window left minimised on another workspace than the user's: a link or a second start
// brings it to the user's workspace, shown and active, as a person who clicks a link expects.
class PagesWorkspaceTest : public PagesWindowTest, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(PagesWorkspaceTest, PagesALinkBringsTheWindowFromAnotherWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(startOnDesktop());
    TestDesktop& desktop = *m_desktop;
    DesktopClient& client = *m_client;
    const std::string window = client.window();
    desktop.output({"/usr/bin/xdotool", "windowminimize", window});
    noteCaseWait("the window minimised", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([&] { return desktop.iconified(window); })) << "not minimised";
    desktop.output({"/usr/bin/xdotool", "set_desktop_for_window", window, "1"});
    desktop.output({"/usr/bin/xdotool", "set_desktop", "0"});
    noteCaseWait("the window away on the second workspace", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([&] {
        return desktop.workspaceOf(window) == 1 && desktop.currentWorkspace() == 0 && desktop.iconified(window);
    })) << "workspace "
        << desktop.workspaceOf(window) << " of " << desktop.currentWorkspace();

    const RunRoot::ClientRun second = m_root.runClientCapturing(GetParam());
    ASSERT_EQ(second.status, 0) << second.errors;
    noteCaseWait("the window on the user's workspace, shown and active", m_root.logFile());
    EXPECT_TRUE(desktopWaitFor([&] { return desktop.workspaceOf(window) == 0 && client.shownAndFocused(); }))
        << "on workspace " << desktop.workspaceOf(window) << " while the user is on " << desktop.currentWorkspace()
        << (desktop.iconified(window) ? ", minimised" : "") << ", active window " << desktop.activeWindow();
    EXPECT_EQ(desktop.currentWorkspace(), 0);
}

INSTANTIATE_TEST_SUITE_P(PagesWorkspace, PagesWorkspaceTest,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--urlProtocol=qovtolvan://openGameView/qov_1801"},
                                         std::vector<std::string>{"--urlProtocol=qovtolvan://installationScreen/1801"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                             return info.param.empty() ? std::string("ASecondStart")
                                    : info.param.front().find("openGameView") != std::string::npos
                                        ? std::string("AGameViewLink")
                                        : std::string("AnInstallationLink");
                         });

// A tray that comes after the client (a panel that starts later at login) takes the client's icon,
// and a close then hides the window to it; a tray that goes leaves no window hidden without a way
// back, and a tray that comes again takes the icon again.
TEST_F(PagesWindowTest, PagesATrayThatComesAfterTheClientTakesItsIcon)
{
    ASSERT_NO_FATAL_FAILURE(startOnDesktop());
    TestDesktop& desktop = *m_desktop;
    DesktopClient& client = *m_client;
    ASSERT_TRUE(m_root.logText().find("The desktop has no system tray yet") != std::string::npos);

    const std::size_t beforeTray = m_root.logLineCount();
    ASSERT_TRUE(desktop.startTray()) << "the tray did not start";
    noteCaseWait("the client's icon in the tray that came", m_root.logFile());
    ASSERT_TRUE(m_root.waitForLog("The client's icon is in the system tray.", beforeTray));
    ASSERT_TRUE(client.closeByTitleBar(true)) << "the main window was not hidden to the tray";
    ASSERT_TRUE(client.choose(1)) << "the menu did not open";
    noteCaseWait("the main window shown and focused from the tray", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([&] { return client.shownAndFocused(); })) << "Show did not bring the window back";

    // The tray goes while the window is hidden to it: the window is minimised, in the task bar.
    ASSERT_TRUE(client.closeByTitleBar(true)) << "the main window was not hidden again";
    desktop.stopTray();
    noteCaseWait("the hidden window minimised once the tray went", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([&] { return desktop.iconified(client.window()); }))
        << "the window stayed hidden without a tray";

    const std::size_t beforeReturn = m_root.logLineCount();
    ASSERT_TRUE(desktop.startTray()) << "the tray did not start again";
    noteCaseWait("the client's icon in the tray that came again", m_root.logFile());
    ASSERT_TRUE(m_root.waitForLog("The client's icon is in the system tray.", beforeReturn));
    EXPECT_TRUE(desktopWaitFor([&] { return client.trayIcons().size() == 1; })) << "no icon in the tray";
}

// The X server ends under the running client, killed or ending as a session does: the client
// stops with a line that names the display and a failure status, not a crash nor a sanitizer's
// report of objects destroyed under its threads, and the next start finds everything as it was.
class PagesLostDisplayTest : public PagesWindowTest, public testing::WithParamInterface<int> {};

TEST_P(PagesLostDisplayTest, PagesALostDisplayEndsTheClientWithoutACrash)
{
    ASSERT_NO_FATAL_FAILURE(startOnDesktop());
    const std::string display = m_desktop->display();
    noteCaseWait("the library's tiles", m_root.logFile());
    // Every game the user owns has its data first: a tile still pending would make the next start
    // look different though nothing was lost.
    const std::string owned =
        std::string("qov_") + local_services::sampleGameId + ",qov_" + local_services::sampleOlderGameId;
    ASSERT_TRUE(m_client->page().waitUntil(std::string(libraryTiles) + " === '" + owned + "'", desktopStepTimeout))
        << m_client->page().evaluate(libraryTiles).value_or("");
    // As JSON text (quoted), as the check after the next start makes it too.
    const std::string tiles = m_client->page().evaluate(libraryTiles).value_or("");

    m_desktop->killServer(GetParam());
    noteCaseWait("the client to end without its display", m_root.logFile());
    EXPECT_EQ(m_root.interactiveClient()->wait(), 1) << "not the exit status of a stop";
    m_client.reset();
    m_desktop.reset();
    // Named from Qt's own word that the connection broke, whether the server still answers or not.
    const std::string line =
        "The client stops at once: the display '" + display + "' is gone: The X11 connection broke";
    const std::string log = m_root.logText();
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
    std::ifstream output(m_root.root() / "client.out");
    const std::string printed{std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>()};
    EXPECT_THAT(printed, testing::HasSubstr("Tolvan stops: the display '" + display + "' is gone: "));
    std::ifstream errors(m_root.root() / "client.err");
    const std::string reported{std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>()};
    for (const char* report : {"Sanitizer", "runtime error:", "Segmentation fault"}) {
        EXPECT_EQ(reported.find(report), std::string::npos) << reported;
    }

    // The next start (offscreen) is signed in and shows the same library.
    m_root.setDisplay({});
    const std::string again = m_root.startInteractiveClient();
    ASSERT_TRUE(again.empty()) << again;
    const auto page = PageDriver::connect(m_root.pageDrivingSocket(), "/main.html", desktopStepTimeout);
    ASSERT_NE(page, nullptr) << "the main page did not open";
    noteCaseWait("the same tiles after the next start", m_root.logFile());
    EXPECT_TRUE(
        page->waitUntil("JSON.stringify(" + std::string(libraryTiles) + ") === '" + tiles + "'", desktopStepTimeout))
        << page->evaluate(libraryTiles).value_or("") << " instead of " << tiles;
    EXPECT_TRUE(stopClient()) << "the client did not shut down";
}

INSTANTIATE_TEST_SUITE_P(PagesLostDisplay, PagesLostDisplayTest, testing::Values(SIGKILL, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGKILL ? std::string("Killed") : std::string("Terminated");
                         });

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
