#pragma once

#include "test_support/PageDriver.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {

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

// A window's place and size on the display as the X server has them.
struct DesktopGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const DesktopGeometry&) const = default;
};

// A desktop of a case's own: an X server (Xvfb) on a display no one else uses with one screen of
// the size given, a window manager (openbox) and, when asked for, a system tray of the freedesktop
// kind (trayer), at once or later. The programs are the packages' own; a missing one fails the
// case with the package's name.
class TestDesktop {
public:
    TestDesktop(const std::filesystem::path& folder, bool tray, const std::string& screen = "1440x900");
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    const std::string& problem() const { return m_problem; }
    const std::string& display() const { return m_display; }

    // Starts the tray; false when it did not show.
    bool startTray();
    void stopTray();
    // Ends the X server with the signal, as a display that is lost: SIGKILL at once, SIGTERM as a
    // session that ends (the server closes its clients' connections and removes its socket).
    void killServer(int signal = SIGKILL);

    // What the command printed on this display.
    std::string output(const std::vector<std::string>& command) const;
    // The windows xdotool finds with the search's options.
    std::vector<std::string> windows(const std::vector<std::string>& search) const;
    bool viewable(const std::string& window) const;
    int width(const std::string& window) const;
    DesktopGeometry geometry(const std::string& window) const;
    bool iconified(const std::string& window) const;
    // The active window as a decimal id, as xdotool's searches name windows.
    std::string activeWindow() const;
    // The workspace the user is on and the one a window is on (-1 when the manager says none).
    int currentWorkspace() const;
    int workspaceOf(const std::string& window) const;

private:
    static std::map<std::string, std::string> environment(const std::string& display);
    std::unique_ptr<ChildProgram> start(const std::vector<std::string>& command, const std::string& name);
    // Starts a server on the number; true once connections to it reach that server.
    bool startServer(int number, const std::string& screen);
    // Ends the tray, the manager and the server, leaving no display.
    void stopPrograms();
    // Waits until the program shows that it started (empty then), or ends, or the step's time is out.
    std::string awaitStarted(ChildProgram& program, const std::string& name, const std::string& what,
                             const std::function<bool()>& started);

    std::filesystem::path m_folder;
    std::string m_problem;
    std::string m_display;
    std::unique_ptr<ChildProgram> m_server;
    std::unique_ptr<ChildProgram> m_manager;
    std::unique_ptr<ChildProgram> m_tray;
};

// The interactive client of a root on a test desktop, used as a person would: its main page and
// main window found, the window closed by its title bar's button, its tray icon's menu opened.
class DesktopClient {
public:
    DesktopClient(RunRoot& root, TestDesktop& desktop) : m_root(root), m_desktop(desktop) {}
    ~DesktopClient();
    DesktopClient(const DesktopClient&) = delete;
    DesktopClient& operator=(const DesktopClient&) = delete;

    // Starts the interactive client on the desktop (through the launcher, a command that ends by
    // starting the client, when one is given) and waits for its main page and its main window;
    // empty when they came, otherwise why not.
    std::string start(const std::vector<std::string>& launcher = {});
    const std::string& window() const { return m_window; }
    PageDriver& page() { return *m_page; }

    bool shownAndFocused() const;
    // Closes the main window by its title bar's button; whether it was put away: hidden (to the
    // tray) or minimised, as asked.
    bool closeByTitleBar(bool hidden);
    // The client's icons in the tray.
    std::vector<std::string> trayIcons() const;
    // Opens the icon's menu with the mouse and chooses its entry by the keyboard; false when the
    // menu did not open.
    bool choose(int entry);

private:
    RunRoot& m_root;
    TestDesktop& m_desktop;
    std::unique_ptr<PageDriver> m_page;
    std::string m_window;
};

}  // namespace tolvan::test_support::run_acceptance
