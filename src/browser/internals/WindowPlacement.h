#pragma once

#include "browser/WindowType.h"
#include "browser/internals/WindowProperties.h"
#include "browser/internals/engine/DraggableRegion.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvan::browser::internals {

// Screen geometry in points, with the origin at the bottom left as the window placement rules
// state it (the window layer converts).
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ScreenRect&) const = default;
    bool contains(ScreenPoint point) const
    {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
    bool intersects(const ScreenRect& other) const
    {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

// The screen a window is on now and the one it is to be placed on (none: no screen is known).
struct WindowScreens {
    std::optional<ScreenRect> current;
    std::optional<ScreenRect> target;
};

// When the screens differ, the frame moves to the target screen's origin (0, 0 without one).
ScreenRect setWindowFrameToScreen(const std::optional<ScreenRect>& current, const std::optional<ScreenRect>& target,
                                  ScreenRect frame);

// Where a new window of the type goes, by its properties' placement: fitted to the target screen,
// its size kept between the minimum and the screen, centred, at the stored main-window position
// or at the cursor. The main window starts from its stored placement; the login windows have
// exactly their minimum size.
ScreenRect placeWindow(WindowType type, const WindowProperties& properties, const WindowScreens& screens,
                       ScreenRect frame, const ScreenRect& storedPlacement, ScreenPoint cursor);

// How high the band along a window's top is that must stay in reach: the pages draw their title
// bar there, with the window's buttons at its right end.
constexpr std::int32_t windowTitleBarHeight = 32;

// A window's frame with the minimum size it may be given on the screens there are.
struct ReachablePlacement {
    ScreenRect frame;
    std::int32_t minimumWidth = 0;
    std::int32_t minimumHeight = 0;
    bool operator==(const ReachablePlacement&) const = default;
};

// Where a placed window goes so that the user can reach its title bar and the bar's buttons on the
// screens there are now (their areas free of panels, the window's own screen first). The window's
// home is the screen that holds most of its title bar, else most of the window, else its own. A
// window that fits its home and whose bar the screens hold whole stays where it is (across two
// screens too, or partly below the bottom edge); any other is made no larger than its home and put
// entirely on it, the nearest it can be to where it was. A home smaller than the minimum size
// lowers the minimum to the home's size, so that the window fits and its page scrolls. Without
// screens nothing changes. The frames count from the top left here.
ReachablePlacement keepWithinReach(ScreenRect frame, std::int32_t minimumWidth, std::int32_t minimumHeight,
                                   const std::vector<ScreenRect>& screens);

// A page region (top-left origin) as a frame in a content view of that height (bottom-left origin).
ScreenRect dragRegionFrame(std::int32_t contentHeight, const engine::DraggableRegion& region);

// The region a press at the point (page coordinates) drags by: the last region that holds the
// point, and none when that one excludes dragging.
std::optional<engine::DraggableRegion> draggableRegionAt(const std::vector<engine::DraggableRegion>& regions,
                                                         std::int32_t x, std::int32_t y);

// The window's origin while it is dragged: the mouse less where it grabbed the window, kept below
// the main screen's top (unless a screen lies above it) and snapped to the current screen's edges
// within 10 points.
ScreenPoint dragTarget(ScreenPoint mouse, ScreenPoint initialLocation, const ScreenRect& mainScreen,
                       const ScreenRect& currentScreen, const ScreenRect& window,
                       const std::vector<ScreenRect>& screens);

}  // namespace tolvan::browser::internals
