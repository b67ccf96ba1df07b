#pragma once

#include "browser/AbstractWindowProvider.h"
#include "browser/CefBrowserMonitor.h"
#include "browser/ClientCefWindow.h"
#include "browser/WindowInfo.h"
#include "browser/WindowType.h"
#include "browser/internals/WindowFocusStateMonitor.h"
#include "browser/internals/engine/BrowserHandle.h"
#include "fundamentals/SupportedPlatform.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::browser {
class ResourceProvider;
class WindowListener;
}  // namespace tolvan::browser

namespace tolvan::browser::internals {

class MainWindowFrameKeeper;
class WindowInfoCreationQueue;

namespace engine {
class BrowserHost;
class Client;
class Profile;
}  // namespace engine

// Every native window that shows one of the client's browsers: it creates the main and login
// windows with their browsers, adopts the windows of pages' pop-ups, opens and closes one login
// window per plug-in platform, follows which window is active, lays the pages' draggable regions
// over their windows, keeps the main window's frame for the next start and closes windows singly,
// all but some, or all at shut-down. Each window's event callbacks live in its native window, so
// they die with it. Main thread only.
class WindowManager : public CefBrowserMonitor, public AbstractWindowProvider {
public:
    WindowManager(const ResourceProvider& resources, WindowInfoCreationQueue& popupQueue, WindowListener& listener,
                  engine::BrowserHost& host);
    ~WindowManager() override;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // A new browser loading the URL in a new window, recorded under the name (an earlier window of
    // that name stays listed but loses the name).
    ClientCefWindow& createWellKnownWindow(WindowType type, const WindowInfo& info, const std::string& name,
                                           const std::string& url, engine::Client& client);
    // The window of a browser a page opened, recorded under the name.
    ClientCefWindow& addWellKnownWindow(WindowType type, const WindowInfo& info, const std::string& name,
                                        engine::BrowserPtr browser);
    // The platform's login window in the profile; when the platform has one already, that one,
    // unchanged (the new browser is closed).
    ClientCefWindow& createPluginAuthWindow(const fundamentals::SupportedPlatform& platform, const WindowInfo& info,
                                            const std::string& url, engine::Client* client,
                                            std::shared_ptr<engine::Profile> profile);
    bool pluginAuthWindowExists(const fundamentals::SupportedPlatform& platform) const;
    void closePluginAuthWindow(const fundamentals::SupportedPlatform& platform);

    bool wellKnownWindowExists(const std::string& name) const override;
    ClientCefWindow& wellKnownWindow(const std::string& name) override;
    const ClientCefWindow& wellKnownWindow(const std::string& name) const override;
    ClientCefWindow& windowForBrowser(const engine::BrowserPtr& browser) override;
    const ClientCefWindow& windowForBrowser(const engine::BrowserPtr& browser) const override;
    bool isAnyWindowFocused() const override;

    ClientCefWindow& nativeWindowForBrowser(const engine::BrowserHandle& browser);
    // TracedError "Trying to get window for browserId that is unknown to WindowManager.".
    ClientCefWindow& nativeWindowForBrowserId(int browserId);
    // False for the main window's browser; otherwise whether any listed window holds it.
    bool isPopupBrowser(const engine::BrowserHandle& browser) const;
    bool isMainWindowBrowser(const engine::BrowserHandle& browser) const;
    // False when no window has that name.
    bool destroyWindow(const std::string& name);
    // Every plug-in login window, then every well-known window whose name is not in the set.
    void destroyAllWindowsExcept(const std::set<std::string>& names);
    // Hides every window, calls `done` once, then closes every window's browser by force.
    void shutdown(std::function<void()> done);
    bool isShuttingDown() const { return m_shuttingDown; }

    // Not available on this platform: std::logic_error "Unimplemented function: <name>.".
    bool hasPopupWindowInfoInQueue() const;
    ClientCefWindow& windowForCefWindow(const engine::NativeWindow& window);

    // Whether the client's icon is in a system tray now (looked for again): a kept window that is
    // put away hides only then, else it is minimised. Unset: it is minimised.
    void setTrayIconShown(std::function<bool()> query) { m_trayIconShown = std::move(query); }

    const WindowFocusStateMonitor& focusMonitor() const { return m_focusMonitor; }
    // The listed windows, oldest first.
    std::vector<const ClientCefWindow*> windowsForTesting() const;

    void handleBrowserDestroyed(int browserId) override;
    void handleDraggableRegionsChanged(int browserId, const std::string& frameName,
                                       const std::vector<engine::DraggableRegion>& regions) override;

private:
    ClientCefWindow& appendWindow(WindowType type, const std::string& name, engine::BrowserPtr browser);
    void attachObservers(ClientCefWindow& window);
    void forget(const ClientCefWindow& window);

    const ResourceProvider& m_resources;
    [[maybe_unused]] WindowInfoCreationQueue& m_popupQueue;
    [[maybe_unused]] WindowListener& m_listener;
    engine::BrowserHost& m_host;
    WindowFocusStateMonitor m_focusMonitor;
    std::unordered_map<std::string, ClientCefWindow*> m_wellKnownWindows;
    std::map<fundamentals::SupportedPlatform, std::unique_ptr<ClientCefWindow>> m_pluginWindows;
    std::list<std::unique_ptr<ClientCefWindow>> m_windows;
    bool m_shuttingDown = false;
    std::optional<std::function<void()>> m_done;
    std::function<bool()> m_trayIconShown;
    // Made with the main window: the next start opens it where the user left it.
    std::unique_ptr<MainWindowFrameKeeper> m_mainFrameKeeper;
};

}  // namespace tolvan::browser::internals
