#include "test_support/local_services/tests/acceptance/TestDesktop.h"

#include "test_support/local_services/tests/acceptance/CaseWatchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace tolvan::test_support::run_acceptance {

namespace fs = std::filesystem;

namespace {

// The number after "<label>: " in xwininfo's report; 0 without one.
int desktopInfoNumber(const std::string& info, const std::string& label)
{
    const auto at = info.find(label + ": ");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size() + 2);
}

}  // namespace

TestDesktop::TestDesktop(const fs::path& folder, bool tray, const std::string& screen) : m_folder(folder)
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
    // The first display number whose server starts and takes a window manager. Other cases start
    // and end servers at the same moments: a number whose server fails or whose manager cannot start
    // is left, with the reason on the error output, for the next one.
    int refused = 0;
    for (int number = 90 + ::getpid() % 100; number < 400 && !m_manager; ++number) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
            fs::exists("/tmp/.X" + std::to_string(number) + "-lock") || !startServer(number, screen)) {
            continue;
        }
        std::error_code ignored;
        fs::remove(folder / "openbox.out", ignored);
        fs::remove(folder / "openbox.err", ignored);
        m_manager = start({"/usr/bin/openbox"}, "openbox");
        m_problem = awaitStarted(*m_manager, "openbox", "the window manager", [this] {
            return output({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        });
        if (m_problem.empty() && m_server->ended()) {
            m_problem = "the X server of " + m_display + " ended while the window manager started";
        }
        if (m_problem.empty()) {
            break;
        }
        std::cerr << "The test desktop leaves the display " << m_display << ": " << m_problem << '\n';
        stopPrograms();
        if (++refused == 5) {
            return;
        }
    }
    if (!m_server) {
        if (m_problem.empty()) {
            m_problem = "no X server started";
        }
        return;
    }
    if (tray && !startTray()) {
        m_problem = awaitStarted(*m_tray, "trayer", "the tray", [this] {
            return !windows({"--class", "Trayer"}).empty();
        });
    }
}

bool TestDesktop::startServer(int number, const std::string& screen)
{
    const std::string display = ":" + std::to_string(number);
    // The server keeps its screen in a file of this folder. It makes that file only after it has
    // taken the number's lock and its listening sockets, so the file says that connections to the
    // number reach this server: one that lost the number to another (whose files someone removed, or
    // that started at the same moment) ends before, while its lock and socket may show for a while.
    const fs::path screenFolder = m_folder / ("screen-" + std::to_string(number));
    fs::create_directories(screenFolder);
    auto server = std::make_unique<ChildProgram>(std::vector<std::string>{"/usr/bin/Xvfb", display, "-screen", "0",
                                                                          screen + "x24", "-nolisten", "tcp", "-fbdir",
                                                                          screenFolder.string()},
                                                 environment(display), m_folder / "xvfb.out", m_folder / "xvfb.err");
    if (!desktopWaitFor([&] { return fs::exists(screenFolder / "Xvfb_screen0") || server->ended(); }) ||
        server->ended()) {
        if (!server->ended()) {
            server->kill(SIGKILL);
        }
        server->wait();
        return false;
    }
    m_display = display;
    m_server = std::move(server);
    return true;
}

void TestDesktop::stopPrograms()
{
    for (auto* program : {&m_tray, &m_manager}) {
        if (*program && !(*program)->ended()) {
            (*program)->kill(SIGTERM);
            (*program)->wait();
        }
        program->reset();
    }
    killServer(SIGTERM);
    m_server.reset();
    m_display.clear();
}

std::string TestDesktop::awaitStarted(ChildProgram& program, const std::string& name, const std::string& what,
                                      const std::function<bool()>& started)
{
    // A program that ended first is not waited for: the problem names its status and its error
    // output, as the time-out does.
    if (desktopWaitFor([&] { return started() || program.ended(); }) && !program.ended()) {
        return {};
    }
    // Both outputs: openbox says why it could not start (no display, another manager) on its
    // standard output.
    std::string errors;
    for (const char* suffix : {".err", ".out"}) {
        std::ifstream file(m_folder / (name + suffix));
        errors += std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    if (program.ended()) {
        return what + " did not start: " + name + " ended with status " + std::to_string(program.wait()) +
               (errors.empty() ? std::string(" and no error output") : ": " + errors);
    }
    return what + " did not start in time" +
           (errors.empty() ? std::string() : "; " + name + "'s error output: " + errors);
}

TestDesktop::~TestDesktop()
{
    for (auto* program : {&m_tray, &m_manager, &m_server}) {
        if (*program && !(*program)->ended()) {
            (*program)->kill(SIGTERM);
            (*program)->wait();
        }
    }
}

bool TestDesktop::startTray()
{
    m_tray = start({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                    "--heighttype", "pixel", "--height", "32"},
                   "trayer");
    return desktopWaitFor([this] {
               return !windows({"--class", "Trayer"}).empty() || m_tray->ended();
           }) &&
           !m_tray->ended();
}

void TestDesktop::stopTray()
{
    if (m_tray && !m_tray->ended()) {
        m_tray->kill(SIGTERM);
        m_tray->wait();
    }
}

void TestDesktop::killServer(int signal)
{
    if (m_server && !m_server->ended()) {
        m_server->kill(signal);
        m_server->wait();
        // A server killed so leaves its socket and lock behind, which would keep its number from
        // later cases. They are removed while the lock still names this server only: a server that
        // ended by itself removed its own, and another case's server may have the number already.
        const std::string number = m_display.substr(1);
        const fs::path lock = "/tmp/.X" + number + "-lock";
        std::ifstream file(lock);
        long holder = 0;
        if (file >> holder && holder == m_server->pid()) {
            std::error_code ignored;
            fs::remove("/tmp/.X11-unix/X" + number, ignored);
            fs::remove(lock, ignored);
        }
    }
}

std::string TestDesktop::output(const std::vector<std::string>& command) const
{
    const fs::path out = m_folder / "command.out";
    // The program's output is added to the file: each command starts it anew.
    fs::remove(out);
    ChildProgram program(command, environment(m_display), out, m_folder / "command.err");
    program.wait();
    std::ifstream file(out);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> TestDesktop::windows(const std::vector<std::string>& search) const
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

bool TestDesktop::viewable(const std::string& window) const
{
    return output({"/usr/bin/xwininfo", "-id", window}).find("Map State: IsViewable") != std::string::npos;
}

int TestDesktop::width(const std::string& window) const
{
    return desktopInfoNumber(output({"/usr/bin/xwininfo", "-id", window}), "Width");
}

DesktopGeometry TestDesktop::geometry(const std::string& window) const
{
    const std::string info = output({"/usr/bin/xwininfo", "-id", window});
    return {desktopInfoNumber(info, "Absolute upper-left X"), desktopInfoNumber(info, "Absolute upper-left Y"),
            desktopInfoNumber(info, "Width"), desktopInfoNumber(info, "Height")};
}

bool TestDesktop::iconified(const std::string& window) const
{
    return output({"/usr/bin/xprop", "-id", window, "_NET_WM_STATE"}).find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

int TestDesktop::currentWorkspace() const
{
    try {
        return std::stoi(output({"/usr/bin/xdotool", "get_desktop"}));
    } catch (const std::exception&) {
        return -1;
    }
}

int TestDesktop::workspaceOf(const std::string& window) const
{
    try {
        return std::stoi(output({"/usr/bin/xdotool", "get_desktop_for_window", window}));
    } catch (const std::exception&) {
        return -1;
    }
}

std::string TestDesktop::activeWindow() const
{
    std::string active = output({"/usr/bin/xdotool", "getactivewindow"});
    while (!active.empty() && (active.back() == '\n' || active.back() == ' ')) {
        active.pop_back();
    }
    return active;
}

std::map<std::string, std::string> TestDesktop::environment(const std::string& display)
{
    std::map<std::string, std::string> variables{{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display}};
    if (const char* home = std::getenv("HOME")) {
        variables["HOME"] = home;
    }
    return variables;
}

std::unique_ptr<ChildProgram> TestDesktop::start(const std::vector<std::string>& command, const std::string& name)
{
    return std::make_unique<ChildProgram>(command, environment(m_display), m_folder / (name + ".out"),
                                          m_folder / (name + ".err"));
}

DesktopClient::~DesktopClient() = default;

std::string DesktopClient::start(const std::vector<std::string>& launcher)
{
    m_root.setDisplay(m_desktop.display());
    m_window.clear();
    const std::string failure = m_root.startInteractiveClient(launcher);
    if (!failure.empty()) {
        return failure;
    }
    m_page = PageDriver::connect(m_root.pageDrivingSocket(), "/main.html", desktopStepTimeout);
    if (m_page == nullptr) {
        return "the main page did not open";
    }
    noteCaseWait("the main window on the display", m_root.logFile());
    const std::string pid = std::to_string(m_root.interactiveClient()->pid());
    const bool shown = desktopWaitFor([&] {
        // The main window: the client's large one (its icon in the tray has the client's name too).
        for (const std::string& window : m_desktop.windows({"--onlyvisible", "--pid", pid, "--name", "QOV Tolvan"})) {
            if (m_desktop.width(window) > 300) {
                m_window = window;
            }
        }
        return !m_window.empty();
    });
    return shown ? std::string() : std::string("the main window did not show");
}

bool DesktopClient::shownAndFocused() const
{
    return m_desktop.viewable(m_window) && !m_desktop.iconified(m_window) && m_desktop.activeWindow() == m_window;
}

bool DesktopClient::closeByTitleBar(bool hidden)
{
    const auto clicked = m_page->evaluate(
        "(function () { var b = document.querySelector('#titlebar .titlebar-close'); if (!b) { return false; }"
        " b.click(); return true; })()");
    if (clicked != std::optional<std::string>("true")) {
        return false;
    }
    noteCaseWait("the main window to be put away", m_root.logFile());
    return desktopWaitFor([&] { return hidden ? !m_desktop.viewable(m_window) : m_desktop.iconified(m_window); });
}

std::vector<std::string> DesktopClient::trayIcons() const
{
    const std::string pid = std::to_string(m_root.interactiveClient()->pid());
    return m_desktop.windows({"--onlyvisible", "--pid", pid, "--name", "^QOV Tolvan$"});
}

bool DesktopClient::choose(int entry)
{
    const std::string pid = std::to_string(m_root.interactiveClient()->pid());
    // The client's line says it asked the tray to show its icon; the tray (another program) docks
    // and maps it when it gets to it.
    noteCaseWait("the client's icon shown by the tray", m_root.logFile());
    std::vector<std::string> icons;
    desktopWaitFor([&] {
        icons = trayIcons();
        return icons.size() == 1;
    });
    if (icons.size() != 1) {
        ADD_FAILURE() << "the tray shows " << icons.size() << " icons of the client";
        return false;
    }
    const auto visible = [this, &pid] {
        const auto found = m_desktop.windows({"--onlyvisible", "--pid", pid, "."});
        return std::set<std::string>(found.begin(), found.end());
    };
    // The menu is a window of the client that was not shown before the click. A menu opened before
    // may still be on the screen on a busy machine: the click then only closes it (and Qt maps the
    // same window again for the next opening), so a click that showed no new window is repeated
    // against what is shown then, within the step's whole patience.
    const auto end = std::chrono::steady_clock::now() + desktopStepTimeout;
    noteCaseWait("the tray icon's menu", m_root.logFile());
    bool opened = false;
    while (!opened && std::chrono::steady_clock::now() < end) {
        const std::set<std::string> before = visible();
        m_desktop.output({"/usr/bin/xdotool", "mousemove", "--window", icons.front(), "8", "8", "click", "3"});
        opened = desktopWaitFor(
            [&] {
                const auto now = visible();
                return std::any_of(now.begin(), now.end(),
                                   [&before](const std::string& window) { return before.count(window) == 0; });
            },
            std::chrono::seconds(15));
    }
    if (!opened) {
        return false;
    }
    std::vector<std::string> keys{"/usr/bin/xdotool", "key"};
    keys.insert(keys.end(), static_cast<std::size_t>(entry), "Down");
    keys.push_back("Return");
    m_desktop.output(keys);
    return true;
}

}  // namespace tolvan::test_support::run_acceptance
