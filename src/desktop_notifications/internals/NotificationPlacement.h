#pragma once

#include "desktop_notifications/NotificationEnums.h"

#include <cstdint>

namespace tolvan::desktop_notifications::internals {

// A rectangle in screen coordinates (origin at the top left, as the toolkit has it).
struct WindowLocation {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The strip of the notification window: 550 wide, as high as the screen's available area, at its
// left edge for a left corner or against the screen's right edge for a right one. The page puts
// its cards at the top or the bottom of the strip. A value that is no corner leaves x as it was.
// `screen` is the whole screen, `available` the part that panels leave free.
inline constexpr std::int32_t notificationWindowWidth = 550;
bool translateDesktopLocationToWindowLocation(DesktopNotificationsLocation location, const WindowLocation& screen,
                                              const WindowLocation& available, WindowLocation& window);

}  // namespace tolvan::desktop_notifications::internals
