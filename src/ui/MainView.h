#pragma once

#include "browser/WindowType.h"
#include "communication/ActionPublisher.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestSender.h"
#include "ui/AuthenticationState.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::browser {
class AbstractWindow;
class ResourceProvider;
class WindowListener;
namespace internals::engine {
class BrowserHandle;
class BrowserHost;
struct EngineSettings;
}  // namespace internals::engine
}  // namespace tolvan::browser

namespace tolvan::http {
struct Cookie;
}

namespace tolvan::ui {

class HeadlessProgressView;

// The client's top-level windows (the login window and the main window) and their pages. Given a
// host of browsers, it owns the embedded browser's application host and the browser manager, and
// every window operation goes through them (a failing one is a Warning naming the operation and the
// window, nothing else). Without one the windows are states: the login frame counts as loaded, and
// the main window's pages as initialised, on the next processData() after they were created, and a
// shut-down finishes on the next processData(); while the main window exists, the running jobs are
// shown on standard output (HeadlessProgressView). Main thread.
class MainView : public QObject, public communication::ActionPublisher {
    Q_OBJECT

public:
    // How a window is brought up: forced to the top, or shown and then minimised.
    enum class WindowState : int { ForcedToTop = 0, ShownThenMinimised = 1 };

    MainView(const fundamentals::Optional<std::string>& campaignParams, std::string browserLogLevel,
             browser::ResourceProvider& resourceProvider, browser::WindowListener& windowListener,
             fundamentals::Optional<frontend_communication::LoginTypes> loginType,
             fundamentals::Optional<fundamentals::GameReleaseKey> launcherReleaseKey, std::string clientInstanceId,
             std::string loginVisitId, const http::AuthenticatedToken& authenticatedToken,
             http::ExtraHeadersProvider metricsHeadersProvider, std::function<bool()> isAsleep,
             fundamentals::SingleGameMode singleGameMode);
    using BrowserHostFactory = std::function<std::unique_ptr<browser::internals::engine::BrowserHost>(
        const browser::internals::engine::EngineSettings&)>;
    using BrowserPtr = std::shared_ptr<browser::internals::engine::BrowserHandle>;
    // The same with windows: the embedded browser's host makes its browsers with the factory.
    MainView(const fundamentals::Optional<std::string>& campaignParams, std::string browserLogLevel,
             browser::ResourceProvider& resourceProvider, browser::WindowListener& windowListener,
             fundamentals::Optional<frontend_communication::LoginTypes> loginType,
             fundamentals::Optional<fundamentals::GameReleaseKey> launcherReleaseKey, std::string clientInstanceId,
             std::string loginVisitId, const http::AuthenticatedToken& authenticatedToken,
             http::ExtraHeadersProvider metricsHeadersProvider, std::function<bool()> isAsleep,
             fundamentals::SingleGameMode singleGameMode, const BrowserHostFactory& hostFactory);
    ~MainView() override;

    bool hasWindows() const { return m_windowed != nullptr; }

    // The monitor told when the main window's top frame has loaded (the client core's proxy).

    void createLoginWindow();
    void createBrandedLoginWindow();
    void openLoginWindow(AuthenticationState state, WindowState windowState);
    void closeLoginWindow();
    void createMainWindow();
    void openMainWindow();
    // Puts the main window away as the user's close would: hidden where the client's icon is in a
    // tray, minimised where it is not.
    void hideMainWindow();
    // A main window that is hidden is minimised: nothing else would show it.
    void minimiseHiddenMainWindow();
    // Whether the client's icon is in a system tray now (see hideMainWindow); unset: it is not.
    void setTrayIconShown(std::function<bool()> query);
    void bringTopLevelWindowToFront(browser::WindowType type, bool force);
    void sendAuthenticationState(AuthenticationState state);
    void updateNotificationCount(unsigned count, bool allowAlert);
    bool hasTopLevelWindow() const;
    std::string storeLocale() const;
    void createPluginAuthWindow(fundamentals::SupportedPlatform platform, const std::string& url);
    void closePluginAuthWindow(fundamentals::SupportedPlatform platform);
    void processData();
    void requestShutdown();
    void sendMaximizedState(browser::AbstractWindow& window);
    bool isWindowOfType(const browser::AbstractWindow& window, browser::WindowType type) const;

    // What the windows are like now.
    fundamentals::Optional<browser::WindowType> loginWindowType() const { return m_loginWindow; }
    bool loginWindowOpen() const { return m_loginWindowOpen; }
    fundamentals::Optional<WindowState> loginWindowState() const { return m_loginWindowState; }
    bool mainWindowCreated() const { return m_mainWindowCreated; }
    bool mainWindowOpen() const { return m_mainWindowOpen; }
    // The window last brought to the front and whether it was forced to the top.
    fundamentals::Optional<std::pair<browser::WindowType, bool>> lastBroughtToFront() const
    {
        return m_lastBroughtToFront;
    }
    fundamentals::Optional<AuthenticationState> authenticationState() const { return m_authenticationState; }
    unsigned notificationCount() const { return m_notificationCount; }
    bool trayNotificationEnabled() const { return m_trayNotificationEnabled; }
    unsigned alertCount() const { return m_alertCount; }
    const std::set<fundamentals::SupportedPlatform>& pluginAuthWindows() const { return m_pluginAuthWindows; }
    const fundamentals::Optional<std::string>& campaignParams() const { return m_campaignParams; }
    const fundamentals::Optional<frontend_communication::LoginTypes>& loginType() const { return m_loginType; }
    const fundamentals::Optional<fundamentals::GameReleaseKey>& launcherReleaseKey() const
    {
        return m_launcherReleaseKey;
    }
    const std::string& clientInstanceId() const { return m_clientInstanceId; }
    const std::string& loginVisitId() const { return m_loginVisitId; }
    bool isAsleep() const { return m_isAsleep && m_isAsleep(); }
    const std::string& browserLogLevel() const { return m_browserLogLevel; }
    const fundamentals::SingleGameMode& singleGameMode() const { return m_singleGameMode; }
    const http::AuthenticatedToken& authenticatedToken() const { return m_authenticatedToken; }
    browser::ResourceProvider& resourceProvider() const { return m_resourceProvider; }
    browser::WindowListener& windowListener() const { return m_windowListener; }
    // The headers the pages' metrics requests carry.
    std::unordered_map<std::string, std::string> metricsHeaders() const { return m_metricsHeadersProvider(); }

public slots:
    void createPluginAuthWindow(fundamentals::SupportedPlatform platform, std::string title, std::uint32_t width,
                                std::uint32_t height, std::string startUri, std::string endUriRegex,
                                fundamentals::Optional<std::string> errorUriRegex, std::vector<http::Cookie> cookies,
                                std::unordered_multimap<std::string, std::string> js, bool shouldAttachQovHeaders);
    void onBrowserTitleChanged(std::string title, std::string windowId, BrowserPtr browser);
    void onMakeWindowVisible(std::string windowId, std::string windowTitle, BrowserPtr browser, bool bringToTop);

signals:
    void browserPagesInitialised();
    void failedToPersistPreferences(const std::string& setting);
    void enableTrayNotification();
    void disableTrayNotification();

private:
    struct Windowed;

    void createLogin(browser::WindowType type);
    void createTopLevelWindow(browser::WindowType type, const std::string& url);
    // Runs the window operation; a failure is a Warning naming the operation and the window.
    bool guarded(const char* operation, const std::string& windowId, const std::function<void()>& action) const;

    fundamentals::Optional<std::string> m_campaignParams;
    std::string m_browserLogLevel;
    browser::ResourceProvider& m_resourceProvider;
    browser::WindowListener& m_windowListener;
    fundamentals::Optional<frontend_communication::LoginTypes> m_loginType;
    fundamentals::Optional<fundamentals::GameReleaseKey> m_launcherReleaseKey;
    std::string m_clientInstanceId;
    std::string m_loginVisitId;
    const http::AuthenticatedToken& m_authenticatedToken;
    http::ExtraHeadersProvider m_metricsHeadersProvider;
    std::function<bool()> m_isAsleep;
    fundamentals::SingleGameMode m_singleGameMode;

    fundamentals::Optional<browser::WindowType> m_loginWindow;
    bool m_loginFrameLoadPending = false;
    bool m_loginWindowOpen = false;
    fundamentals::Optional<WindowState> m_loginWindowState;
    bool m_mainWindowCreated = false;
    bool m_mainPagesPending = false;
    bool m_mainWindowOpen = false;
    bool m_shutdownPending = false;
    bool m_shutDown = false;
    fundamentals::Optional<std::pair<browser::WindowType, bool>> m_lastBroughtToFront;
    fundamentals::Optional<AuthenticationState> m_authenticationState;
    unsigned m_notificationCount = 0;
    bool m_trayNotificationEnabled = false;
    unsigned m_alertCount = 0;
    std::set<fundamentals::SupportedPlatform> m_pluginAuthWindows;
    std::unique_ptr<HeadlessProgressView> m_progressView;
    // Declared last: it goes first, before the states it reads.
    std::unique_ptr<Windowed> m_windowed;
};

}  // namespace tolvan::ui
