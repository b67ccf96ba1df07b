#pragma once

#include "browser/TCefIPC.h"
#include "browser/internals/engine/Client.h"
#include "desktop_notifications/NotificationEnums.h"
#include "fundamentals/Language.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvan::desktop_notifications {
class DesktopNotification;
}

namespace tolvan::desktop_notifications::internals {

class DesktopNotificationsRenderer;

// The browser client of the notifications page: it holds cards and settings back until the page
// has loaded, sends the page its messages, turns the page's answers into the cards' callbacks and
// asks the renderer to show or hide the window. Main thread (the engine calls it there).
class DesktopNotificationsClient : public browser::internals::engine::Client {
public:
    using BrowserPtr = browser::internals::engine::BrowserPtr;
    // Creates the page's browser with this client and starts loading the address.
    using BrowserFactory =
        std::function<BrowserPtr(browser::internals::engine::Client& client, const std::string& url)>;

    // `delivered` runs after each message sent to the page (the window backend ties the renderer's
    // frames to it); it may be empty.
    DesktopNotificationsClient(std::shared_ptr<DesktopNotificationsRenderer> renderer, const BrowserFactory& factory,
                               const std::string& url, DesktopNotificationsLocation location,
                               const fundamentals::language::Language& language, unsigned char volume,
                               std::function<void()> delivered = {});
    ~DesktopNotificationsClient() override;
    DesktopNotificationsClient(const DesktopNotificationsClient&) = delete;
    DesktopNotificationsClient& operator=(const DesktopNotificationsClient&) = delete;

    void addNotification(const std::shared_ptr<DesktopNotification>& notification);
    void changeLocation(DesktopNotificationsLocation location);
    void changeLanguage(const fundamentals::language::Language& language);
    void changeVolume(unsigned char volume);

    void changeVisibility(bool visible);
    bool isVisible() const;
    bool isBrowserLoaded() const;
    BrowserPtr browser() const { return m_browser; }
    std::size_t displayedCount() const { return m_displayed.size(); }

    // Closes the page's browser at once, if there is one.
    void close();

    void stopProcessingMessages();
    bool hasStoppedMessageProcessing() const { return m_stopped.load(); }

    void OnAfterCreated(BrowserPtr browser) override;
    bool DoClose(BrowserPtr browser) override;
    void OnBeforeClose(BrowserPtr browser) override;
    void OnLoadingStateChange(BrowserPtr browser, bool isLoading, bool canGoBack, bool canGoForward) override;
    bool OnProcessMessageReceived(BrowserPtr browser, browser::internals::engine::ProcessId source,
                                  const browser::internals::engine::ProcessMessage& message) override;
    void OnBeforeContextMenu(BrowserPtr browser, const browser::internals::engine::FrameInfo& frame,
                             browser::internals::engine::ContextMenuModel& model) override;

private:
    // Each sends one message; called with the mutex held.
    void sendNotificationToCef(const std::shared_ptr<DesktopNotification>& notification);
    void sendLocationChangeToCef(DesktopNotificationsLocation location);
    void sendLanguageChangeToCef(const fundamentals::language::Language& language);
    void sendVolumeChangeToCef(unsigned char volume);
    void sendToPage(const std::string& text);
    void handlePageText(const std::string& text);

    std::shared_ptr<DesktopNotificationsRenderer> m_renderer;
    BrowserPtr m_browser;
    browser::TCefIPCBrowser m_ipc;
    std::function<void()> m_delivered;
    bool m_pageLoaded = false;
    std::map<std::string, std::shared_ptr<DesktopNotification>> m_displayed;
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<DesktopNotification>> m_waiting;
    DesktopNotificationsLocation m_pendingLocation;
    bool m_locationPending = true;
    fundamentals::language::Language m_pendingLanguage;
    bool m_languagePending = true;
    unsigned char m_pendingVolume;
    bool m_volumePending = true;
    std::atomic<bool> m_stopped{false};
};

}  // namespace tolvan::desktop_notifications::internals
