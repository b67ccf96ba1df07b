/*
 * Computes the notification strip from two screen rectangles, taking height and y from the
 * available area and x from the corner's side.
 */
#include "desktop_notifications/internals/NotificationPlacement.h"

namespace tolvan::desktop_notifications::internals {

bool translateDesktopLocationToWindowLocation(DesktopNotificationsLocation location, const WindowLocation& screen,
                                              const WindowLocation& available, WindowLocation& window)
{
    window.width = notificationWindowWidth;
    window.height = available.height;
    window.y = available.y;
    switch (location) {
    case DesktopNotificationsLocation::TopLeft:
    case DesktopNotificationsLocation::BottomLeft:
        window.x = available.x;
        break;
    case DesktopNotificationsLocation::TopRight:
    case DesktopNotificationsLocation::BottomRight:
        // On a screen 1920 wide that starts at 0 this gives 1370, so the strip spans 1370 to 1920.
        window.x = screen.x + screen.width - notificationWindowWidth;
        break;
    }
    return true;
}

}  // namespace tolvan::desktop_notifications::internals
