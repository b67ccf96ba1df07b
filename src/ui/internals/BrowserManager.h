#pragma once

#include "browser/CefBrowserMonitor.h"
#include "browser/ExternalWindowMonitor.h"
#include "browser/JSPopupWindow.h"
#include "browser/MessagesToJsPublisher.h"
#include "browser/WindowType.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ActionVisitor.h"
#include "frontend_communication/CefMessageSender.h"
#include "frontend_communication/legacy/MessagesFromJSMonitor.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseState.h"
#include "http/RequestHeaders.h"
#include "website_data/StoreLocale.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::browser {
class AbstractWindow;
class AbstractWindowProvider;
}  // namespace tolvan::browser

namespace tolvan::http {
class AuthenticatedToken;
}

namespace tolvan::ui::internals {

class BrowserCommandHandlers;
class StoreLocaleNetwork;
class ClientPagesController;
class CommonPopupController;
class LoginPagesController;

// The one object between the embedded browser and the client's pages: one page controller per
// browser, chosen by the kind of window; page messages routed to the sending browser's controller
// and the controllers' texts sent to their pages; the title-bar buttons, focus, full screen and
// pop-up visibility the pages ask for; game launches as the user's settings say. A top-level
// window's controller waits under its window id and attaches to the browser the window provider
// holds under that id; a pop-up's waits under its URL and attaches only on an exact match; any
// other browser (a plug-in's login window) gets none. Errors of the window provider never leave
// the registry's delivery: each is a Warning. Main thread only, but for the show timers, which hand
// browser ids over under their mutex.
class BrowserManager : public QObject,
                       public browser::MessagesToJsPublisher,
                       public frontend_communication::CefMessageSender,
                       public frontend_communication::CefDataInjector,
                       public browser::CefBrowserMonitor,
                       public browser::ExternalWindowMonitor,
                       public communication::ActionMonitor,
                       public communication::ActionPublisher,
                       public communication::ActionVisitor,
                       public frontend_communication::legacy::MessagesFromJSMonitor {
    Q_OBJECT

public:
    using BrowserPtr = browser::internals::engine::BrowserPtr;
    static constexpr std::chrono::milliseconds showWindowDelay{300};

    BrowserManager(browser::AbstractWindowProvider& windowProvider, const http::AuthenticatedToken& token);
    ~BrowserManager() override;
    BrowserManager(const BrowserManager&) = delete;
    BrowserManager& operator=(const BrowserManager&) = delete;

    void createBrowserForTopLevelWindow(const browser::WindowType& type);
    void serviceCalls();
    void shutdown();
    void publishMaximizedStateOfWindow(browser::AbstractWindow& window);
    void publishMaximizedStateOfController(BrowserCommandHandlers& controller);
    bool anyBrowserExists() const;
    BrowserCommandHandlers* retrievePageController(const int& browserId);

    // A pending controller of the class for the window; null (with a Warning) when one waits under
    // the same key already.
    template <typename T>
    T* create(const browser::JSPopupWindow& window);
    template <typename T>
    void createOrShow(const browser::JSPopupWindow& window);
    // The first attached controller of that window id, when it is a T.
    template <typename T>
    T* findController(const std::string& windowId);

    void publishToJs(const BrowserPtr& browser, const std::string& text) override;
    void injectIntoJs(const BrowserPtr& browser, const std::string& id, const std::string& data) override;

    void handleBrowserCreated(BrowserPtr browser) override;
    void handleBrowserDestroyed(int browserId) override;
    void handleOnBeforePopup(const browser::JSPopupWindow& window) override;
    void handleBrowserTitleChanged(int browserId, const std::string& title) override;
    void handleOnLoadingStateLoaded(int browserId) override;
    void handleFullscreenStateChanged(const std::string& windowId, bool fullscreen) override;

    void handleMessageFromJs(int browserId, const std::string& message) override;
    void handleTopFrameLoaded(int browserId) override;

    void handlePopupWindowRequest(const browser::JSPopupWindow& window) override;
    void handlePassMessageToMainWindow(const std::string& message) override;
    void handleFocusWindowEvent(const std::string& windowId) override;
    void handleWindowManipulationEvent(const std::string& windowId, const std::string& buttonId) override;

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::GameLaunchedAction& action) override;
    void visit(const scheduling::JobPauseStateChangedAction& action) override;
    void visit(const WindowManipulationAction& action) override;

    void handleGameLaunched(const fundamentals::GameReleaseKey& key);
    void makePopupWindowVisible(int browserId, bool bringToTop);
    void handleWindowLoaded(BrowserCommandHandlers& controller);

    // The store's country and currency: from the store cookie "qov_lc" or, failing that, from the
    // user's data of the store's web service. Never on the main thread (an Error and none at once:
    // the answer needs that thread); elsewhere it waits at most storeLocaleWait.
    fundamentals::Optional<website_data::StoreLocale> storeLocale() const;
    fundamentals::Optional<website_data::StoreLocale> fetchStoreLocaleFromUserData() const;
    using StoreCookieSource = std::function<std::vector<http::Cookie>()>;
    // Where the cookies of the store's pages are read, on the main thread.
    void setStoreCookieSource(StoreCookieSource source) { m_storeCookies = std::move(source); }
    static constexpr std::chrono::milliseconds storeLocaleWait{10'000};
    void setStoreLocaleWaitForTesting(std::chrono::milliseconds wait) { m_storeLocaleWait = wait; }

    // The command name of a page text as logs show it (never its arguments), or
    // "<not a page command>".
    static std::string commandNameForLog(const std::string& text);

    std::size_t pendingControllerCountForTesting() const { return m_pendingTopLevel.size() + m_pendingPopups.size(); }

signals:
    void makeWindowVisible(std::string windowId, std::string windowTitle, BrowserPtr browser, bool bringToTop);
    void browserTitleChanged(std::string title, std::string windowId, BrowserPtr browser);
    void clientPagesControllerInitialized();
    void popupWindowCreated(std::string windowId, std::string windowTitle, BrowserPtr browser, bool bringToTop);
    void popupWindowDestroyed(std::string windowId, std::string windowTitle);
    void showPopupWindow(std::string windowId);
    void failedToPersistPreferences(std::string settingKey);

private:
    class ShowTimer;

    template <typename T>
    T* createPending(const browser::JSPopupWindow& window, bool topLevel);
    void clearAllBrowsers();
    // The window of the browser, or null with a Warning naming the operation.
    browser::AbstractWindow* windowOf(const BrowserCommandHandlers& controller, const char* operation);
    BrowserCommandHandlers* firstController(const std::string& windowId);
    ClientPagesController* mainController();
    bool isTopLevelBrowser(const BrowserPtr& browser, const std::string& windowId) const;
    void startShowTimer(int browserId, const BrowserCommandHandlers& controller);
    void sendMaximizedState(const BrowserPtr& target, const std::string& windowId, bool maximised);

    // Top-level controllers by window id, pop-ups' by URL, until their browsers exist.
    std::map<std::string, std::unique_ptr<BrowserCommandHandlers>> m_pendingTopLevel;
    std::map<std::string, std::unique_ptr<BrowserCommandHandlers>> m_pendingPopups;
    std::unordered_map<int, std::unique_ptr<BrowserCommandHandlers>> m_controllers;
    bool m_shuttingDown = false;
    std::mutex m_loadedWindowsMutex;
    std::vector<int> m_loadedWindows;
    // Declared after the list its timers append to: they stop first.
    std::unordered_map<int, std::unique_ptr<ShowTimer>> m_showWindowTimers;
    fundamentals::PauseState m_pauseState;
    browser::AbstractWindowProvider& m_windowProvider;
    const http::AuthenticatedToken& m_token;
    StoreCookieSource m_storeCookies;
    std::chrono::milliseconds m_storeLocaleWait = storeLocaleWait;
    // Made and used on the main thread only.
    mutable std::unique_ptr<StoreLocaleNetwork> m_storeLocaleNetwork;
};

}  // namespace tolvan::ui::internals
