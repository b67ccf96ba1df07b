#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::client::app {

namespace internals {
class LogindSleepAdapter;
}

// The client's place on the Linux desktop, in the role the application delegate has elsewhere: the
// launch handling (launch parameters, the companion services, the "qovtolvan://" link handler), the
// system's sleep and wake, the support page and the last step of the shut-down. Missing companion
// services never stop the client: they are Warnings and the client runs without them. There is no
// window of its own here, so the window behaviours (geometry, full screen, drag regions, re-open,
// the database-upgrade window) do nothing. Main thread.
class DesktopIntegration {
public:
    struct Handlers {
        std::function<void()> sleep;
        std::function<void()> wakeUp;
    };
    // What the launch handling uses; empty members mean the real ones.
    struct Environment {
        // The executable that links start (the running one).
        std::string executablePath;
        // ${XDG_DATA_HOME:-~/.local/share}/applications and ${XDG_CONFIG_HOME:-~/.config}.
        std::string applicationsFolder;
        std::string configurationFolder;
        // The system bus's address; empty means the system bus.
        std::string busAddress;
    };

    explicit DesktopIntegration(Handlers handlers);
    DesktopIntegration(Handlers handlers, Environment environment);
    ~DesktopIntegration();
    DesktopIntegration(const DesktopIntegration&) = delete;
    DesktopIntegration& operator=(const DesktopIntegration&) = delete;

    // The launch handling, once, with the process's argument list.
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
    // Writes the desktop entry and our default link handler; false after a Warning for each file
    // that could not be written.
    bool registerUrlScheme();
    // Whether sleep and wake are followed (the system bus was there).
    bool isFollowingSleep() const;

    void receivedSleepNote();
    void receivedWakeNote();

    void setAppInitialized(bool initialized) { m_appInitialized = initialized; }
    bool appInitialized() const { return m_appInitialized; }
    // The last act of the shut-down.
    void completeShutdown();
    // Opens the store's general support page in the user's browser; false when nothing opened it.
    bool helpPressed() const { return openSupportPage(); }
    static bool openSupportPage();
    static std::string supportPageUrl();

private:
    void checkCompanionServices();
    void fixPrivileges();
    void followSleep();

    Handlers m_handlers;
    Environment m_environment;
    std::unique_ptr<internals::LogindSleepAdapter> m_sleepAdapter;
    bool m_appInitialized = false;
};

}  // namespace tolvan::client::app
