#include "browser/internals/WindowPlacement.h"

#include <algorithm>

namespace tolvan::browser::internals {

namespace {

ScreenRect fitToScreen(const WindowScreens& screens, const ScreenRect& frame)
{
    return setWindowFrameToScreen(screens.current, screens.target, frame);
}

ScreenRect clampWindowSize(const WindowProperties& properties, const ScreenRect& screen, ScreenRect frame)
{
    frame.width = frame.width < properties.minimumWidth ? properties.minimumWidth : std::min(frame.width, screen.width);
    frame.height =
        frame.height < properties.minimumHeight ? properties.minimumHeight : std::min(frame.height, screen.height);
    return frame;
}

ScreenRect centreOnScreen(const ScreenRect& screen, ScreenRect frame)
{
    frame.x = screen.x + (screen.width - frame.width) / 2;
    frame.y = screen.y + (screen.height - frame.height) / 2;
    return frame;
}

}  // namespace

ScreenRect setWindowFrameToScreen(const std::optional<ScreenRect>& current, const std::optional<ScreenRect>& target,
                                  ScreenRect frame)
{
    if (current != target) {
        frame.x = target ? target->x : 0;
        frame.y = target ? target->y : 0;
    }
    return frame;
}

ScreenRect placeWindow(WindowType type, const WindowProperties& properties, const WindowScreens& screens,
                       ScreenRect frame, const ScreenRect& storedPlacement, ScreenPoint cursor)
{
    if (type == WindowType::Authentication || type == WindowType::AuthenticationBranded) {
        frame.width = properties.minimumWidth;
        frame.height = properties.minimumHeight;
    }
    if (type == WindowType::Main) {
        frame = storedPlacement;
    }
    const ScreenRect screen = screens.target.value_or(ScreenRect{});
    switch (properties.placement) {
    case 1:
        return centreOnScreen(screen, fitToScreen(screens, frame));
    case 2:
        return centreOnScreen(screen, frame);
    case 3:
        return centreOnScreen(screen, clampWindowSize(properties, screen, fitToScreen(screens, frame)));
    case 4:
        frame.x = storedPlacement.x;
        frame.y = storedPlacement.y;
        return centreOnScreen(screen, frame);
    case 5:
        return clampWindowSize(properties, screen, fitToScreen(screens, frame));
    case 6:
        frame.x = cursor.x;
        frame.y = cursor.y;
        return frame;
    case 7:
        return clampWindowSize(properties, screen, frame);
    default:
        return frame;
    }
}

ScreenRect dragRegionFrame(std::int32_t contentHeight, const engine::DraggableRegion& region)
{
    return {region.x, contentHeight - region.y - region.height, region.width, region.height};
}

std::optional<engine::DraggableRegion> draggableRegionAt(const std::vector<engine::DraggableRegion>& regions,
                                                         std::int32_t x, std::int32_t y)
{
    std::optional<engine::DraggableRegion> hit;
    for (const engine::DraggableRegion& region : regions) {
        if (ScreenRect{region.x, region.y, region.width, region.height}.contains({x, y})) {
            hit = region;
        }
    }
    if (hit && !hit->draggable) {
        return std::nullopt;
    }
    return hit;
}

ScreenPoint dragTarget(ScreenPoint mouse, ScreenPoint initialLocation, const ScreenRect& mainScreen,
                       const ScreenRect& currentScreen, const ScreenRect& window,
                       const std::vector<ScreenRect>& screens)
{
    std::int32_t x = mouse.x - initialLocation.x;
    std::int32_t y = mouse.y - initialLocation.y;
    if (y + window.height > mainScreen.y + mainScreen.height) {
        const ScreenRect band{mainScreen.x, mainScreen.y + mainScreen.height - 10, mainScreen.width, 200};
        const bool screenAbove = std::any_of(screens.begin(), screens.end(), [&](const ScreenRect& screen) {
            return screen.y > mainScreen.y && screen.intersects(band);
        });
        if (!screenAbove) {
            y = mainScreen.y + mainScreen.height - window.height;
        }
    }
    const ScreenRect& s = currentScreen;
    if (s.x - 10 < x && x < s.x) {
        x = s.x;
    }
    if (s.x + s.width < x + window.width && x + window.width < s.x + s.width + 10) {
        x = s.x + s.width - window.width;
    }
    if (s.y - 10 < y && y < s.y) {
        y = s.y;
    }
    return {x, y};
}

}  // namespace tolvan::browser::internals
