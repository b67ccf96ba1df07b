#pragma once

#include "ui/TrayManager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::client_application {

// The client's icon in the desktop's system tray, with a menu of "Show" (the main window shown and
// raised) and "Quit" (the client shut down as its own close button would). Made only where the
// client shows windows and the desktop has a tray; without one, a main window closed "to the tray"
// is minimised instead (the window's own rule), and another start of the client shows it again.
// Main thread only.
class SystemTray : public ui::TrayManager {
public:
    struct Actions {
        std::function<void()> show;
        std::function<void()> quit;
    };

    // None without a widget application or without a tray on the desktop.
    static std::unique_ptr<SystemTray> createWhereAvailable(Actions actions);
    ~SystemTray() override;

    void processData() override {}
    void enableNotification() override {}
    void disableNotification() override {}
    void shutdown() override;

    // The menu's entries in order, and one chosen as a user would.
    std::vector<std::string> menuEntriesForTesting() const;
    void chooseForTesting(const std::string& entry);

private:
    struct Impl;
    explicit SystemTray(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvan::client_application
