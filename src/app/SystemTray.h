#pragma once

#include "ui/TrayManager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::client_application {

// The client's icon in the desktop's system tray, with a menu of "Show" (the main window shown and
// raised) and "Quit" (the client shut down as its own close button would). A tray may come after
// the client (a panel that starts later at login) and go again: the icon is made whenever a tray is
// there, looked for again when Qt sees a tray manager come or go, when the screens change, and
// whenever the icon is asked for. Where no icon is shown, a main window closed "to the tray" is
// minimised instead (the window's own rule), and a hidden one is told to show in the task bar
// (`Actions::gone`). Main thread only.
class SystemTray : public ui::TrayManager {
public:
    struct Actions {
        std::function<void()> show;
        std::function<void()> quit;
        // The icon went with its tray.
        std::function<void()> gone;
    };

    // None without a widget application; with one, the tray is followed even where the desktop has
    // none yet.
    static std::unique_ptr<SystemTray> create(Actions actions);
    ~SystemTray() override;

    void processData() override {}
    void enableNotification() override {}
    void disableNotification() override {}
    void shutdown() override;
    // Whether the icon is in a tray now, looked for again.
    bool iconShown() override;

    // The menu's entries in order, and one chosen as a user would.
    std::vector<std::string> menuEntriesForTesting() const;
    void chooseForTesting(const std::string& entry);

private:
    struct Impl;
    explicit SystemTray(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvan::client_application
