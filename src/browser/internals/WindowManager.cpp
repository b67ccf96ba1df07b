/*
 * Creates, adopts, finds and closes the client's browser windows. m_windows owns the named windows
 * and m_wellKnownWindows only points to them, while m_pluginWindows owns the login windows, one
 * for each platform. A named window passes through appendWindow, which finds and shapes its native
 * window, then attachObservers, and last enters the name map. Removal goes the other way: the name
 * entry goes before the owner, so that no entry points to a destroyed window. Plug-in windows are
 * moved out of their map before they are closed, so lookups made during the close do not find
 * them.
 */
#include "browser/internals/WindowManager.h"

#include "browser/CefBrowserPublisher.h"
#include "browser/internals/MainWindowFrameKeeper.h"
#include "browser/internals/WindowConfiguration.h"
#include "browser/internals/WindowProperties.h"
#include "browser/internals/engine/BrowserHost.h"
#include "browser/internals/engine/NativeWindow.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/WindowIds.h"
#include "service_library/Logger.h"

#include <QGuiApplication>
#include <QIcon>
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tolvan::browser::internals {

namespace {

using service_library::Logger;

// Being noreturn, it lets callers that have a return type end without a return statement.
[[noreturn]] void windowManagerUnimplemented(const char* operation)
{
    throw std::logic_error(fmt::format("Unimplemented function: {}.", operation));
}

}  // namespace

// The four arguments are kept as references, so they must outlive the manager.
WindowManager::WindowManager(const ResourceProvider& resources, WindowInfoCreationQueue& popupQueue,
                             WindowListener& listener, engine::BrowserHost& host)
    : m_resources(resources), m_popupQueue(popupQueue), m_listener(listener), m_host(host)
{
    // Every window of the client shows its icon, the pop-ups' and notifications' too: the
    // application's icon is each window's that sets none of its own.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        const QIcon icon = clientWindowIcon(m_resources);
        // A null icon is not passed on, so an application icon set earlier stays.
        if (!icon.isNull()) {
            QGuiApplication::setWindowIcon(icon);
        }
    }
}

// Defined here and not in the header because the header only declares MainWindowFrameKeeper, and
// the unique_ptr needs the complete type to delete it.
WindowManager::~WindowManager() = default;

// Shared by the created and the adopted windows. It lists the window but neither names it in the
// map nor attaches callbacks; both callers do that afterwards.
ClientCefWindow& WindowManager::appendWindow(WindowType type, const std::string& name, engine::BrowserPtr browser)
{
    std::shared_ptr<engine::NativeWindow> native = m_host.nativeWindow(*browser);
    // Checked before the list is touched, so a failure leaves no half-made window behind.
    if (!native) {
        throw error_handling::TracedError("Trying to get window for browser that is unknown to WindowManager.");
    }
    configureWindow(type, *native, m_host.cursorPosition());
    m_windows.push_back(std::make_unique<ClientCefWindow>(std::move(browser), std::move(native), name));
    // The reference stays valid while other windows come and go, since the list holds the window
    // through a pointer.
    return *m_windows.back();
}

ClientCefWindow& WindowManager::createWellKnownWindow(WindowType type, const WindowInfo& info, const std::string& name,
                                                      const std::string& url, engine::Client& client)
{
    engine::BrowserRequest request;
    request.url = url;
    request.client = &client;
    // Only the client's own pages (loaded into the well-known windows) reach other files.
    request.fileUrlPowers = true;
    // Only the frame the browser starts with: appendWindow passes the window to configureWindow,
    // which then gives it the place of its type.
    request.frame =
        ScreenRect{info.x, info.y, static_cast<std::int32_t>(info.width), static_cast<std::int32_t>(info.height)};
    ClientCefWindow& window = appendWindow(type, name, m_host.createBrowser(request));
    attachObservers(window);
    // The pointer does not own the window; m_windows does. Assigning, unlike emplace, lets a newer
    // window take over a name already in use.
    m_wellKnownWindows[name] = &window;
    return window;
}

// The browser exists already, so no request is built, and the window's place comes from
// configureWindow alone.
ClientCefWindow& WindowManager::addWellKnownWindow(WindowType type, const WindowInfo&, const std::string& name,
                                                   engine::BrowserPtr browser)
{
    ClientCefWindow& window = appendWindow(type, name, std::move(browser));
    attachObservers(window);
    m_wellKnownWindows[name] = &window;
    return window;
}

ClientCefWindow& WindowManager::createPluginAuthWindow(const fundamentals::SupportedPlatform& platform,
                                                       const WindowInfo& info, const std::string& url,
                                                       engine::Client* client, std::shared_ptr<engine::Profile> profile)
{
    // Looked up before the request is built: for a platform that has a window no second browser is
    // made, and the URL, client and profile of this call have no effect.
    if (const auto found = m_pluginWindows.find(platform); found != m_pluginWindows.end()) {
        return *found->second;
    }
    engine::BrowserRequest request;
    request.url = url;
    request.client = client;
    request.profile = std::move(profile);
    // A third party's page: the engine's defaults and no bridge to the client.
    request.fileUrlPowers = false;
    request.pageBridge = false;
    request.frame =
        ScreenRect{info.x, info.y, static_cast<std::int32_t>(info.width), static_cast<std::int32_t>(info.height)};
    engine::BrowserPtr browser = m_host.createBrowser(request);
    std::shared_ptr<engine::NativeWindow> native = m_host.nativeWindow(*browser);
    if (!native) {
        throw error_handling::TracedError("Trying to get window for browser that is unknown to WindowManager.");
    }
    // Login windows do not go through appendWindow or attachObservers, so they are absent from
    // m_windows, from the name map and from the focus monitor.
    configureWindow(WindowType::PluginLogin, *native, m_host.cursorPosition());
    auto window = std::make_unique<ClientCefWindow>(std::move(browser), std::move(native), fmt::format("{}", platform));
    // The reference is taken before the pointer is moved into the map, because the local pointer
    // is null after that.
    ClientCefWindow& result = *window;
    m_pluginWindows.emplace(platform, std::move(window));
    return result;
}

bool WindowManager::pluginAuthWindowExists(const fundamentals::SupportedPlatform& platform) const
{
    return m_pluginWindows.count(platform) != 0;
}

void WindowManager::closePluginAuthWindow(const fundamentals::SupportedPlatform& platform)
{
    const auto found = m_pluginWindows.find(platform);
    if (found == m_pluginWindows.end()) {
        return;
    }
    // Ownership moves to a local before the close. The map has then already dropped the platform,
    // and the window object still lives until this function returns.
    const std::unique_ptr<ClientCefWindow> window = std::move(found->second);
    m_pluginWindows.erase(found);
    window->close();
}

bool WindowManager::wellKnownWindowExists(const std::string& name) const
{
    return m_wellKnownWindows.count(name) != 0;
}

ClientCefWindow& WindowManager::wellKnownWindow(const std::string& name)
{
    const auto found = m_wellKnownWindows.find(name);
    if (found == m_wellKnownWindows.end()) {
        throw error_handling::TracedError(
            fmt::format("Trying to get well known window ({}) which doesn't exist", name));
    }
    return *found->second;
}

const ClientCefWindow& WindowManager::wellKnownWindow(const std::string& name) const
{
    // The cast is sound because the lookup changes nothing; it lets both overloads share one
    // search and one error.
    return const_cast<WindowManager&>(*this).wellKnownWindow(name);
}

ClientCefWindow& WindowManager::windowForBrowser(const engine::BrowserPtr& browser)
{
    // A null pointer gives the same error as an unknown browser and must be caught before the
    // dereference below.
    if (!browser) {
        throw error_handling::TracedError("Trying to get window for browser that is unknown to WindowManager.");
    }
    return nativeWindowForBrowser(*browser);
}

const ClientCefWindow& WindowManager::windowForBrowser(const engine::BrowserPtr& browser) const
{
    return const_cast<WindowManager&>(*this).windowForBrowser(browser);
}

// Searches the named windows first and the login windows second, and throws when neither holds the
// browser.
ClientCefWindow& WindowManager::nativeWindowForBrowser(const engine::BrowserHandle& browser)
{
    for (const std::unique_ptr<ClientCefWindow>& window : m_windows) {
        if (window->isSame(browser)) {
            return *window;
        }
    }
    for (const auto& [platform, window] : m_pluginWindows) {
        if (window->isSame(browser)) {
            return *window;
        }
    }
    throw error_handling::TracedError("Trying to get window for browser that is unknown to WindowManager.");
}

// The same search for callers that have only the identifier, such as the handler of draggable
// regions.
ClientCefWindow& WindowManager::nativeWindowForBrowserId(int browserId)
{
    for (const std::unique_ptr<ClientCefWindow>& window : m_windows) {
        if (window->identifier() == browserId) {
            return *window;
        }
    }
    for (const auto& [platform, window] : m_pluginWindows) {
        if (window->identifier() == browserId) {
            return *window;
        }
    }
    throw error_handling::TracedError("Trying to get window for browserId that is unknown to WindowManager.");
}

// Decided by the name in the map and not by the window type; false while no window has the main
// window's name.
bool WindowManager::isMainWindowBrowser(const engine::BrowserHandle& browser) const
{
    const auto found = m_wellKnownWindows.find(frontend_communication::constants::mainWindowId);
    return found != m_wellKnownWindows.end() && found->second->isSame(browser);
}

bool WindowManager::isPopupBrowser(const engine::BrowserHandle& browser) const
{
    if (isMainWindowBrowser(browser)) {
        return false;
    }
    // Login windows are not in m_windows, so their browsers give false here.
    return std::any_of(m_windows.begin(), m_windows.end(),
                       [&](const std::unique_ptr<ClientCefWindow>& window) { return window->isSame(browser); });
}

// Reads the flags that the activationChanged callbacks keep. Login windows have no such callback
// here and are not asked.
bool WindowManager::isAnyWindowFocused() const
{
    return std::any_of(m_windows.begin(), m_windows.end(),
                       [](const std::unique_ptr<ClientCefWindow>& window) { return window->isFocused(); });
}

// Connects a listed window to the focus monitor, the page events and the frame keeper. The window
// must already have its name and type, since both decide which callbacks it gets.
void WindowManager::attachObservers(ClientCefWindow& window)
{
    const std::string name = window.windowName();
    // A new window counts as focused before its first activation event. When that event reports it
    // active, the monitor sees no change and publishes nothing more.
    m_focusMonitor.handleWindowFocusStateChanged(name, client_base::FocusState::Focused);
    const WindowProperties properties = windowProperties(window.windowType());
    engine::NativeWindow* native = window.window();
    if (native == nullptr) {
        return;
    }
    // The callbacks live in the native window, which the window object outlives or disarms.
    ClientCefWindow* target = &window;
    engine::NativeWindowEvents events;
    events.activationChanged = [this, target, name](bool active) {
        // The window's own flag is set before the action is published, so isAnyWindowFocused
        // already gives the new answer by then.
        target->setIsFocused(active);
        m_focusMonitor.handleWindowFocusStateChanged(name, active ? client_base::FocusState::Focused
                                                                  : client_base::FocusState::Unfocused);
    };
    // A window of a type that is kept on close goes on being used afterwards, so it gets no
    // callback that marks it as closing.
    if (!properties.keptWhenClosed) {
        events.aboutToClose = [target] { target->setCloseState(); };
    }
    // The pages' maximise buttons follow the window's own state, whoever changed it.
    events.fullScreenChanged = [name](bool fullScreen) {
        CefBrowserPublisher().publishFullscreenStateChanged(name, fullScreen);
    };
    if (window.windowType() == WindowType::Main) {
        // One keeper serves the manager for its whole life, even when the main window is made
        // again. It must exist before the callback below is set, which uses it without a check.
        if (!m_mainFrameKeeper) {
            m_mainFrameKeeper = std::make_unique<MainWindowFrameKeeper>();
        }
        events.frameChanged = [this](const ScreenRect& frame) { m_mainFrameKeeper->frameChanged(frame); };
    }
    // The query is read when the event comes, not now, so setTrayIconShown may be called after the
    // windows are made. Without a query the answer is false.
    events.trayIconShown = [this] { return m_trayIconShown && m_trayIconShown(); };
    native->setEvents(std::move(events));
}

// Drops the window from the map and then destroys it through the list, so the caller's reference
// is dead on return. The map is searched by pointer, because its key may belong to a newer window
// by now.
void WindowManager::forget(const ClientCefWindow& window)
{
    for (auto entry = m_wellKnownWindows.begin(); entry != m_wellKnownWindows.end();) {
        entry = entry->second == &window ? m_wellKnownWindows.erase(entry) : std::next(entry);
    }
    m_windows.remove_if([&](const std::unique_ptr<ClientCefWindow>& listed) { return listed.get() == &window; });
}

bool WindowManager::destroyWindow(const std::string& name)
{
    const auto found = m_wellKnownWindows.find(name);
    if (found == m_wellKnownWindows.end()) {
        return false;
    }
    ClientCefWindow& window = *found->second;
    // Set before the close, which has to find the flag already in place.
    window.setForceCloseEnabled(true);
    window.close();
    forget(window);
    return true;
}

void WindowManager::destroyAllWindowsExcept(const std::set<std::string>& names)
{
    std::map<fundamentals::SupportedPlatform, std::unique_ptr<ClientCefWindow>> plugins = std::move(m_pluginWindows);
    // A moved-from map is valid but its content is unspecified; clearing it makes it certainly
    // empty.
    m_pluginWindows.clear();
    for (const auto& [platform, window] : plugins) {
        window->close();
    }
    // The names are copied first because destroyWindow erases from the map, which would invalidate
    // the iteration over it. With windows a and b and the set holding a, only b is collected and
    // closed.
    std::vector<std::string> closing;
    for (const auto& [name, window] : m_wellKnownWindows) {
        if (names.count(name) == 0) {
            closing.push_back(name);
        }
    }
    for (const std::string& name : closing) {
        destroyWindow(name);
    }
}

void WindowManager::shutdown(std::function<void()> done)
{
    // Set first, so that whatever runs during the steps below already sees isShuttingDown as true.
    m_shuttingDown = true;
    // The frame the user left is written before the windows go.
    if (m_mainFrameKeeper) {
        m_mainFrameKeeper->writePending();
    }
    m_done = std::move(done);
    // The windows move to locals, which keep them alive until the function ends. Callbacks that
    // arrive meanwhile find empty members and cannot erase from the containers being walked here.
    // The completion cannot find a window by name or browser either.
    std::map<fundamentals::SupportedPlatform, std::unique_ptr<ClientCefWindow>> plugins = std::move(m_pluginWindows);
    std::list<std::unique_ptr<ClientCefWindow>> windows = std::move(m_windows);
    m_pluginWindows.clear();
    m_windows.clear();
    m_wellKnownWindows.clear();
    // All windows disappear from view before the completion runs, so a slow one does not leave
    // them standing on the screen.
    for (const auto& [platform, window] : plugins) {
        window->hide();
    }
    for (const std::unique_ptr<ClientCefWindow>& window : windows) {
        window->hide();
    }
    // The pages are still there for whatever the completion does; they close after it.
    if (*m_done) {
        (*m_done)();
    }
    for (const auto& [platform, window] : plugins) {
        window->setForceCloseEnabled(true);
        window->close();
    }
    for (const std::unique_ptr<ClientCefWindow>& window : windows) {
        window->setForceCloseEnabled(true);
        window->close();
    }
}

bool WindowManager::hasPopupWindowInfoInQueue() const
{
    windowManagerUnimplemented("hasPopupWindowInfoInQueue");
}

ClientCefWindow& WindowManager::windowForCefWindow(const engine::NativeWindow&)
{
    windowManagerUnimplemented("windowForCefWindow");
}

// The pointers do not own the windows and hold only while these stay listed; login windows are
// left out.
std::vector<const ClientCefWindow*> WindowManager::windowsForTesting() const
{
    std::vector<const ClientCefWindow*> windows;
    for (const std::unique_ptr<ClientCefWindow>& window : m_windows) {
        windows.push_back(window.get());
    }
    return windows;
}

void WindowManager::handleBrowserDestroyed(int browserId)
{
    // The name entry goes first: the loop reads the identifier through a pointer to a window that
    // m_windows owns, which would dangle if the list entry were erased before it.
    for (auto entry = m_wellKnownWindows.begin(); entry != m_wellKnownWindows.end(); ++entry) {
        if (entry->second->identifier() == browserId) {
            m_wellKnownWindows.erase(entry);
            // The erase invalidates the iterator, so the loop must stop here.
            break;
        }
    }
    const auto listed =
        std::find_if(m_windows.begin(), m_windows.end(),
                     [&](const std::unique_ptr<ClientCefWindow>& w) { return w->identifier() == browserId; });
    // An identifier found in none of the containers is no error and changes nothing.
    if (listed != m_windows.end()) {
        m_windows.erase(listed);
    }
    for (auto entry = m_pluginWindows.begin(); entry != m_pluginWindows.end(); ++entry) {
        if (entry->second->identifier() == browserId) {
            m_pluginWindows.erase(entry);
            break;
        }
    }
}

// An event for a browser that has no window here is logged as a warning and dropped, so the
// lookup's exception does not reach the sender.
void WindowManager::handleDraggableRegionsChanged(int browserId, const std::string& frameName,
                                                  const std::vector<engine::DraggableRegion>& regions)
{
    Logger::Info("Received draggable regions changed event.");
    try {
        ClientCefWindow& window = nativeWindowForBrowserId(browserId);
        if (engine::NativeWindow* native = window.window()) {
            native->setDraggableRegions(frameName, regions);
        }
    } catch (const error_handling::TracedError& error) {
        Logger::Warning("Failed setting draggable regions. Error ({}): '{}'.", error.message(), error.what());
    }
}

}  // namespace tolvan::browser::internals
