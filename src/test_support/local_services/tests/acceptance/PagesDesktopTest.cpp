#include "test_support/PageDriver.h"
#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds desktopStepTimeout{240};

// Waits until the condition holds, asking it again and again; false when the time is out.
template <typename Condition>
bool desktopWaitFor(Condition condition, std::chrono::seconds timeout = desktopStepTimeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A desktop of a case's own: an X server (Xvfb) on a display no one else uses, a window manager
// (openbox) and, when asked for, a system tray of the freedesktop kind (trayer). The programs are
// the packages' own; a missing one fails the case with the package's name.
class TestDesktop {
public:
    TestDesktop(const fs::path& folder, bool tray) : m_folder(folder)
    {
        for (const auto& [program, package] : {std::pair<const char*, const char*>{"/usr/bin/Xvfb", "xvfb"},
                                               {"/usr/bin/openbox", "openbox"},
                                               {"/usr/bin/xdotool", "xdotool"},
                                               {"/usr/bin/xprop", "x11-utils"},
                                               {"/usr/bin/xwininfo", "x11-utils"},
                                               {"/usr/bin/trayer", "trayer"}}) {
            if (!fs::exists(program)) {
                m_problem = std::string(program) + " is missing: install the package " + package;
                return;
            }
        }
        fs::create_directories(folder);
        // The first display number whose server starts: a number another server holds makes
        // Xvfb end at once.
        for (int number = 90 + ::getpid() % 100; number < 400 && !m_server; ++number) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                continue;
            }
            const std::string display = ":" + std::to_string(number);
            auto server = std::make_unique<ChildProgram>(
                std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0", "1440x900x24", "-nolisten", "tcp"},
                environment(display), folder / "xvfb.out", folder / "xvfb.err");
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (desktopWaitFor([&] { return fs::exists(socket) || server->ended(); }) && !server->ended()) {
                m_display = display;
                m_server = std::move(server);
            }
        }
        if (!m_server) {
            m_problem = "no X server started";
            return;
        }
        m_manager = start({"/usr/bin/openbox"}, "openbox");
        m_problem = awaitStarted(*m_manager, "openbox", "the window manager", [this] {
            return output({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        });
        if (!m_problem.empty()) {
            return;
        }
        if (tray) {
            m_tray = start({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                            "200", "--heighttype", "pixel", "--height", "32"},
                           "trayer");
            m_problem = awaitStarted(*m_tray, "trayer", "the tray", [this] {
                return !windows({"--class", "Trayer"}).empty();
            });
        }
    }

    ~TestDesktop()
    {
        for (auto* program : {&m_tray, &m_manager, &m_server}) {
            if (*program && !(*program)->ended()) {
                (*program)->kill(SIGTERM);
                (*program)->wait();
            }
        }
    }

    const std::string& problem() const { return m_problem; }
    const std::string& display() const { return m_display; }

    // What the command printed on this display.
    std::string output(const std::vector<std::string>& command) const
    {
        const fs::path out = m_folder / "command.out";
        // The program's output is added to the file: each command starts it anew.
        fs::remove(out);
        ChildProgram program(command, environment(m_display), out, m_folder / "command.err");
        program.wait();
        std::ifstream file(out);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // The windows xdotool finds with the search's options.
    std::vector<std::string> windows(const std::vector<std::string>& search) const
    {
        std::vector<std::string> command{"/usr/bin/xdotool", "search"};
        command.insert(command.end(), search.begin(), search.end());
        std::istringstream lines(output(command));
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                found.push_back(line);
            }
        }
        return found;
    }

    bool viewable(const std::string& window) const
    {
        return output({"/usr/bin/xwininfo", "-id", window}).find("Map State: IsViewable") != std::string::npos;
    }

    int width(const std::string& window) const
    {
        const std::string info = output({"/usr/bin/xwininfo", "-id", window});
        const auto at = info.find("Width: ");
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 7);
    }

    bool iconified(const std::string& window) const
    {
        return output({"/usr/bin/xprop", "-id", window, "_NET_WM_STATE"}).find("_NET_WM_STATE_HIDDEN") !=
               std::string::npos;
    }

    // The active window as a decimal id, as xdotool's searches name windows.
    std::string activeWindow() const
    {
        std::string active = output({"/usr/bin/xdotool", "getactivewindow"});
        while (!active.empty() && (active.back() == '\n' || active.back() == ' ')) {
            active.pop_back();
        }
        return active;
    }

private:
    static std::map<std::string, std::string> environment(const std::string& display)
    {
        std::map<std::string, std::string> variables{{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display}};
        if (const char* home = std::getenv("HOME")) {
            variables["HOME"] = home;
        }
        return variables;
    }

    // Waits until the program shows that it started; empty then. A program that ended first is
    // not waited for: the problem names its status and its error output, as the time-out does.
    template <typename Started>
    std::string awaitStarted(ChildProgram& program, const std::string& name, const std::string& what, Started started)
    {
        if (desktopWaitFor([&] { return started() || program.ended(); }) && !program.ended()) {
            return {};
        }
        std::ifstream file(m_folder / (name + ".err"));
        const std::string errors{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (program.ended()) {
            return what + " did not start: " + name + " ended with status " + std::to_string(program.wait()) +
                   (errors.empty() ? std::string(" and no error output") : ": " + errors);
        }
        return what + " did not start within " + std::to_string(desktopStepTimeout.count()) + " s" +
               (errors.empty() ? std::string() : "; " + name + "'s error output: " + errors);
    }

    std::unique_ptr<ChildProgram> start(const std::vector<std::string>& command, const std::string& name)
    {
        return std::make_unique<ChildProgram>(command, environment(m_display), m_folder / (name + ".out"),
                                              m_folder / (name + ".err"));
    }

    fs::path m_folder;
    std::string m_problem;
    std::string m_display;
    std::unique_ptr<ChildProgram> m_server;
    std::unique_ptr<ChildProgram> m_manager;
    std::unique_ptr<ChildProgram> m_tray;
};

struct DesktopCase {
    const char* name;
    bool tray;
    std::vector<std::string> secondStart;
};

void PrintTo(const DesktopCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// The client on a real X display with a window manager: its main window closed by the title bar's
// button is put away (hidden to the tray where there is one, minimised where there is none), and a
// second start of the client shows it again, visible and focused, whatever it asks besides.
class PagesDesktopTest : public testing::TestWithParam<DesktopCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.problem().empty()) << m_desktop.problem();
        ASSERT_TRUE(m_root.startServicesForPages()) << "the local services did not start";
        ASSERT_EQ(m_root.runClient({"--loginUser=" + m_root.refreshToken(), "--force"}), 0);
        m_root.setDisplay(m_desktop.display());
        const std::string failure = m_root.startInteractiveClient();
        ASSERT_TRUE(failure.empty()) << failure;
        m_page = PageDriver::connect(m_root.debugHost(), RunRoot::debugPort, "/main.html", desktopStepTimeout);
        ASSERT_NE(m_page, nullptr) << "the main page did not open";
        noteCaseWait("the main window on the display", m_root.logFile());
        const std::string pid = std::to_string(m_root.interactiveClient()->pid());
        ASSERT_TRUE(desktopWaitFor([&] {
            // The main window: the client's large one (its icon in the tray has the client's name too).
            for (const std::string& window :
                 m_desktop.windows({"--onlyvisible", "--pid", pid, "--name", "QOV Tolvan"})) {
                if (m_desktop.width(window) > 300) {
                    m_window = window;
                }
            }
            return !m_window.empty();
        })) << "the main window did not show";
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            std::ofstream(fs::current_path() / ("pages-" + name + ".log"), std::ios::trunc) << m_root.logText();
        }
    }

    bool shownAndFocused() const
    {
        return m_desktop.viewable(m_window) && !m_desktop.iconified(m_window) && m_desktop.activeWindow() == m_window;
    }

    // Closes the main window by its title bar's button; whether it was put away as the desktop allows.
    bool closeByTitleBar()
    {
        const auto clicked = m_page->evaluate(
            "(function () { var b = document.querySelector('#titlebar .titlebar-close'); if (!b) { return false; }"
            " b.click(); return true; })()");
        if (clicked != std::optional<std::string>("true")) {
            return false;
        }
        noteCaseWait("the main window to be put away", m_root.logFile());
        const bool tray = GetParam().tray;
        return desktopWaitFor([&] { return tray ? !m_desktop.viewable(m_window) : m_desktop.iconified(m_window); });
    }

    RunRoot m_root{48};
    TestDesktop m_desktop{m_root.root() / "desktop", GetParam().tray};
    std::unique_ptr<PageDriver> m_page;
    std::string m_window;
};

TEST_P(PagesDesktopTest, PagesASecondStartShowsTheClosedMainWindowFocused)
{
    ASSERT_TRUE(closeByTitleBar()) << "the main window was not put away";
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(m_root.runClient(GetParam().secondStart), 0);
    noteCaseWait("the main window shown and focused", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([this] { return shownAndFocused(); })) << "the main window did not come back";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    // Not a condition of the case (the machine may be busy), but what was seen.
    std::cout << "shown and focused " << took.count() << " ms after the second start was asked" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(PagesDesktops, PagesDesktopTest,
                         testing::Values(DesktopCase{"WithoutATrayNoArguments", false, {}},
                                         DesktopCase{"WithoutATrayShowWindow", false, {"--showWindow=mainWindow"}},
                                         DesktopCase{"WithoutATrayShowView", false, {"--showView=library"}},
                                         DesktopCase{"WithATrayNoArguments", true, {}},
                                         DesktopCase{"WithATrayShowWindow", true, {"--showWindow=mainWindow"}}),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

// The tray's icon and its menu as a user uses them: "Show" brings the closed main window back,
// "Quit" ends the client.
class PagesTrayTest : public PagesDesktopTest {
protected:
    // Opens the icon's menu with the mouse and chooses its entry by the keyboard; false when the
    // menu did not open.
    bool choose(int entry)
    {
        const std::string pid = std::to_string(m_root.interactiveClient()->pid());
        const auto icons = m_desktop.windows({"--onlyvisible", "--pid", pid, "--name", "^QOV Tolvan$"});
        if (icons.size() != 1) {
            ADD_FAILURE() << "the tray shows " << icons.size() << " icons of the client";
            return false;
        }
        const std::size_t before = m_desktop.windows({"--onlyvisible", "--pid", pid, "."}).size();
        m_desktop.output({"/usr/bin/xdotool", "mousemove", "--window", icons.front(), "8", "8", "click", "3"});
        noteCaseWait("the tray icon's menu", m_root.logFile());
        if (!desktopWaitFor([&] { return m_desktop.windows({"--onlyvisible", "--pid", pid, "."}).size() > before; })) {
            return false;
        }
        std::vector<std::string> keys{"/usr/bin/xdotool", "key"};
        keys.insert(keys.end(), static_cast<std::size_t>(entry), "Down");
        keys.push_back("Return");
        m_desktop.output(keys);
        return true;
    }
};

TEST_P(PagesTrayTest, PagesTheTrayIconsShowBringsTheWindowBackAndQuitEndsTheClient)
{
    ASSERT_TRUE(closeByTitleBar()) << "the main window was not put away";
    ASSERT_TRUE(choose(1)) << "the menu did not open";
    noteCaseWait("the main window shown and focused from the tray", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([this] { return shownAndFocused(); })) << "Show did not bring the window back";
    ASSERT_TRUE(closeByTitleBar()) << "the main window was not put away again";
    ASSERT_TRUE(choose(2)) << "the menu did not open again";
    noteCaseWait("the client to end from the tray's Quit", m_root.logFile());
    ASSERT_TRUE(desktopWaitFor([this] { return m_root.interactiveClient()->ended(); })) << "Quit did not end it";
}

INSTANTIATE_TEST_SUITE_P(PagesTray, PagesTrayTest, testing::Values(DesktopCase{"WithATray", true, {}}),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
