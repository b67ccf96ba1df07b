#pragma once

#include "communication/ActionPublisher.h"
#include "desktop_notifications/NotificationEnums.h"
#include "desktop_notifications/internals/ShowDesktopNotificationMonitor.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "product_modification/ProductOperationState.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tolvan::game_tracking {
class GameTrackerInterface;
}

namespace tolvan::desktop_notifications {

namespace internals {
class DesktopNotificationsImplInterface;
}

class DesktopNotification;

// Whether the desktop asks for quiet: the "Inhibited" property of the desktop's notification
// service on the session bus. No bus, no service or no answer reads as false.
using DoNotDisturbQuery = std::function<bool()>;
bool desktopDoNotDisturb();

// The one way the client shows desktop notifications: it decides whether a card is shown at all
// (a game runs, install and update notices are off, the desktop asks for quiet), builds the card,
// hands it to the backend, and turns the user's answer into the caller's callback and a
// DesktopNotificationTriggeredAction. It hears the main page's cards as a monitor. Main thread.
class DesktopNotifications : public QObject,
                             public communication::ActionPublisher,
                             public internals::ShowDesktopNotificationMonitor {
    Q_OBJECT

public:
    using Backend = std::shared_ptr<internals::DesktopNotificationsImplInterface>;

    // The backend for the platform: the client's own window where the toolkit can place one (X11
    // and offscreen, with the embedded browser and a widget application), the desktop's
    // notification service elsewhere (Wayland, no browser).
    static Backend backendForPlatform();

    DesktopNotifications(const std::string& position, const fundamentals::language::Language& language,
                         unsigned char volume, bool downloadStatusEnabled, bool soundDownloadStatusEnabled,
                         const game_tracking::GameTrackerInterface& gameTracker);
    // With a backend and a quiet switch of the caller's (tests, and a client that chose already).
    DesktopNotifications(const std::string& position, const fundamentals::language::Language& language,
                         unsigned char volume, bool downloadStatusEnabled, bool soundDownloadStatusEnabled,
                         const game_tracking::GameTrackerInterface& gameTracker, Backend backend,
                         DoNotDisturbQuery doNotDisturb);
    ~DesktopNotifications() override;

    // True when the card was handed on (also when the desktop's quiet answered it at once).
    bool showGameNotification(const std::pair<std::string, std::string>& titleAndImage,
                              const fundamentals::ProductId& productId,
                              const product_modification::ProductOperationState& state, bool success, bool gameRunning,
                              std::function<void()> callback);
    bool showScanAndImportNotification(bool success, unsigned int importedGamesCount, bool gameRunning,
                                       std::function<void()> callback);
    bool showCloudSyncNotification(const std::pair<std::string, std::string>& titleAndImage,
                                   const fundamentals::ProductId& productId, bool success, bool gameRunning,
                                   std::function<void()> callback);
    void handleShowDesktopNotificationRequest(const std::shared_ptr<DesktopNotification>& notification) override;
    void show(const std::shared_ptr<DesktopNotification>& notification, bool suppress);
    std::function<void(Response)> wrapNotificationCallback(const std::string& label, std::function<void()> callback);
    void publishDesktopNotificationTriggeredAction(Response response);

    DesktopNotificationsLocation location() const { return m_location; }
    const fundamentals::language::Language& language() const { return m_language; }
    unsigned char volume() const { return m_volume; }
    bool downloadStatusEnabled() const { return m_downloadStatusEnabled; }
    bool soundDownloadStatusEnabled() const { return m_soundDownloadStatusEnabled; }

public slots:
    void changeLocation(const std::string& position);
    void changeLanguage(const fundamentals::language::Language& language);
    void changeVolume(unsigned int volume);
    void changeVisibility(bool visible);
    void changeDownloadStatusEnabled(bool enabled);
    void changeSoundDownloadStatusEnabled(bool enabled);

private:
    // Places the window again, after the screens or the window moved; queued with this service as
    // context, so nothing runs once it is gone.
    void queueLocationRefresh();
    void followScreens();

    Backend m_backend;
    DesktopNotificationsLocation m_location;
    fundamentals::language::Language m_language;
    unsigned char m_volume;
    bool m_downloadStatusEnabled;
    bool m_soundDownloadStatusEnabled;
    const game_tracking::GameTrackerInterface& m_gameTracker;
    DoNotDisturbQuery m_doNotDisturb;
};

}  // namespace tolvan::desktop_notifications
