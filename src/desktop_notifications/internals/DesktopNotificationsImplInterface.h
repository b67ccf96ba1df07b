#pragma once

#include "desktop_notifications/NotificationEnums.h"
#include "fundamentals/Language.h"

#include <memory>

namespace tolvan::desktop_notifications {
class DesktopNotification;
}

namespace tolvan::desktop_notifications::internals {

// What the notification service asks of the thing that shows its cards: a window of the client's
// own notifications page, or the desktop's notification service. Main thread.
class DesktopNotificationsImplInterface {
public:
    virtual ~DesktopNotificationsImplInterface() = default;
    virtual void close() = 0;
    virtual void createWindow(DesktopNotificationsLocation location, const fundamentals::language::Language& language,
                              unsigned char volume) = 0;
    virtual void addNotification(const std::shared_ptr<DesktopNotification>& notification) = 0;
    virtual void changeLocation(DesktopNotificationsLocation location) = 0;
    virtual void changeLanguage(const fundamentals::language::Language& language) = 0;
    virtual void changeVolume(unsigned char volume) = 0;
    virtual void changeVisibility(bool visible) = 0;
};

}  // namespace tolvan::desktop_notifications::internals
