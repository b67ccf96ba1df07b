/*
 * Computes window frames and drag positions from plain rectangles, without touching a window.
 * placeWindow chooses a frame by the placement number of the window's type; that frame may still
 * lie outside the screens, and keepWithinReach corrects it. For dragging, draggableRegionAt
 * decides whether a point may start a drag, and dragTarget turns the mouse position into the
 * window's next position. The reach checks add positions and lengths in 64 bits, so that extreme
 * frames do not overflow.
 */
#include "browser/internals/WindowPlacement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tolvan::browser::internals {

namespace {

ScreenRect fitToScreen(const WindowScreens& screens, const ScreenRect& frame)
{
    return setWindowFrameToScreen(screens.current, screens.target, frame);
}

// Limits the size and leaves the position alone. With a minimum width of 800 on a screen 1920
// wide, 600 becomes 800 and 2500 becomes 1920. A width below the minimum is raised without a look
// at the screen.
ScreenRect clampWindowSize(const WindowProperties& properties, const ScreenRect& screen, ScreenRect frame)
{
    frame.width = frame.width < properties.minimumWidth ? properties.minimumWidth : std::min(frame.width, screen.width);
    frame.height =
        frame.height < properties.minimumHeight ? properties.minimumHeight : std::min(frame.height, screen.height);
    return frame;
}

// Replaces the position and keeps the size: 800 by 600 on a 1920 by 1080 screen at 0, 0 goes to
// 560, 240.
ScreenRect centreOnScreen(const ScreenRect& screen, ScreenRect frame)
{
    frame.x = screen.x + (screen.width - frame.width) / 2;
    frame.y = screen.y + (screen.height - frame.height) / 2;
    return frame;
}

std::int64_t overlapArea(const ScreenRect& a, const ScreenRect& b)
{
    const std::int64_t width =
        std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) - std::max(a.x, b.x);
    const std::int64_t height =
        std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) - std::max(a.y, b.y);
    // Both sides must be checked before multiplying. Rectangles apart in both directions give two
    // negative lengths, say -100 and -100, whose product would pass for an overlap of 10000.
    return width > 0 && height > 0 ? width * height : 0;
}

// Whether the screens together hold every point of the area: the area is cut along every screen
// edge that crosses it, and each piece must lie on some screen.
bool coveredByScreens(const ScreenRect& area, const std::vector<ScreenRect>& screens)
{
    if (area.width <= 0 || area.height <= 0) {
        return true;
    }
    const std::int64_t right = std::int64_t{area.x} + area.width;
    const std::int64_t bottom = std::int64_t{area.y} + area.height;
    // For an area from x 1900 to 2000 over screens that meet at 1920, the cuts are 1900, 1920 and
    // 2000. Each of the two pieces then lies on one screen, though neither screen holds the whole
    // area.
    std::vector<std::int64_t> xs{area.x, right};
    std::vector<std::int64_t> ys{area.y, bottom};
    for (const ScreenRect& screen : screens) {
        for (const std::int64_t x : {std::int64_t{screen.x}, std::int64_t{screen.x} + screen.width}) {
            if (x > area.x && x < right) {
                xs.push_back(x);
            }
        }
        for (const std::int64_t y : {std::int64_t{screen.y}, std::int64_t{screen.y} + screen.height}) {
            if (y > area.y && y < bottom) {
                ys.push_back(y);
            }
        }
    }
    std::sort(xs.begin(), xs.end());
    // Screens side by side share an edge, which would otherwise be listed twice and give pieces
    // without width.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t column = 0; column + 1 < xs.size(); ++column) {
        for (std::size_t row = 0; row + 1 < ys.size(); ++row) {
            // The piece's top left point stands for the piece: no screen edge runs through it.
            const bool held = std::any_of(screens.begin(), screens.end(), [&](const ScreenRect& screen) {
                return xs[column] >= screen.x && xs[column] < std::int64_t{screen.x} + screen.width &&
                       ys[row] >= screen.y && ys[row] < std::int64_t{screen.y} + screen.height;
            });
            if (!held) {
                return false;
            }
        }
    }
    return true;
}

// The screen with the largest overlap with the area; none when no screen overlaps it.
const ScreenRect* mostOverlapping(const ScreenRect& area, const std::vector<ScreenRect>& screens)
{
    const ScreenRect* best = nullptr;
    std::int64_t bestArea = 0;
    for (const ScreenRect& screen : screens) {
        // Strictly greater, so the earlier screen wins a tie and a screen without overlap is never
        // chosen.
        if (const std::int64_t shared = overlapArea(area, screen); shared > bestArea) {
            best = &screen;
            bestArea = shared;
        }
    }
    return best;
}

// Moves a start so that the length ends within the span: start 1800, length 800, span 1920 from 0
// gives 1120. The length must not exceed the span, because std::clamp needs its lower bound not
// above its upper one.
std::int32_t clampedStart(std::int32_t start, std::int32_t length, std::int32_t from, std::int32_t span)
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(start, from, std::int64_t{from} + span - std::max(length, 0)));
}

}  // namespace

ReachablePlacement keepWithinReach(ScreenRect frame, std::int32_t minimumWidth, std::int32_t minimumHeight,
                                   const std::vector<ScreenRect>& screens)
{
    // With no screen to measure against, the frame and the minimum pass unchanged.
    if (screens.empty()) {
        return {frame, minimumWidth, minimumHeight};
    }
    const auto titleBar = [](const ScreenRect& window) {
        return ScreenRect{window.x, window.y, window.width, std::min(window.height, windowTitleBarHeight)};
    };
    // The screen under the title bar comes first, since the window is moved by it; then the one
    // under the whole frame, then the first in the list.
    const ScreenRect* home = mostOverlapping(titleBar(frame), screens);
    if (home == nullptr) {
        home = mostOverlapping(frame, screens);
    }
    if (home == nullptr) {
        home = &screens.front();
    }
    // A minimum of 1300 by 700 on a 1280 by 720 screen becomes 1280 by 700. The frame is then
    // raised to this lowered minimum, not to the original one.
    ReachablePlacement placed{frame, std::min(minimumWidth, home->width), std::min(minimumHeight, home->height)};
    placed.frame.width = std::max(placed.frame.width, placed.minimumWidth);
    placed.frame.height = std::max(placed.frame.height, placed.minimumHeight);
    const bool fits = placed.frame.width <= home->width && placed.frame.height <= home->height;
    // A title bar spread over two adjoining screens counts as covered, so a window the user left
    // across both stays where it is.
    if (fits && coveredByScreens(titleBar(placed.frame), screens)) {
        return placed;
    }
    // The size is cut before the position is clamped, which keeps clampedStart's length within the
    // screen.
    placed.frame.width = std::min(placed.frame.width, home->width);
    placed.frame.height = std::min(placed.frame.height, home->height);
    placed.frame.x = clampedStart(placed.frame.x, placed.frame.width, home->x, home->width);
    placed.frame.y = clampedStart(placed.frame.y, placed.frame.height, home->y, home->height);
    return placed;
}

ScreenRect setWindowFrameToScreen(const std::optional<ScreenRect>& current, const std::optional<ScreenRect>& target,
                                  ScreenRect frame)
{
    // Two missing screens compare equal and leave the frame alone. Otherwise the frame moves to
    // the target's corner, or to 0, 0 without a target, and keeps its size.
    if (current != target) {
        frame.x = target ? target->x : 0;
        frame.y = target ? target->y : 0;
    }
    return frame;
}

ScreenRect placeWindow(WindowType type, const WindowProperties& properties, const WindowScreens& screens,
                       ScreenRect frame, const ScreenRect& storedPlacement, ScreenPoint cursor)
{
    // These two types ignore the requested size and open at their minimum.
    if (type == WindowType::Authentication || type == WindowType::AuthenticationBranded) {
        frame.width = properties.minimumWidth;
        frame.height = properties.minimumHeight;
    }
    // The stored frame must replace the given one before the switch, so that the placement works
    // on it.
    if (type == WindowType::Main) {
        frame = storedPlacement;
    }
    const ScreenRect screen = screens.target.value_or(ScreenRect{});
    // In the cases that centre, only the size of the inner frame counts, because centreOnScreen
    // overwrites its position. An unlisted number leaves the frame as it is.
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
    // Turns a region measured from the top into one measured from the bottom: in content 600 high,
    // a region at y 0 with height 30 gets y 570.
    return {region.x, contentHeight - region.y - region.height, region.width, region.height};
}

std::optional<engine::DraggableRegion> draggableRegionAt(const std::vector<engine::DraggableRegion>& regions,
                                                         std::int32_t x, std::int32_t y)
{
    std::optional<engine::DraggableRegion> hit;
    for (const engine::DraggableRegion& region : regions) {
        if (ScreenRect{region.x, region.y, region.width, region.height}.contains({x, y})) {
            // No early exit: the last region that holds the point decides. A non-draggable button
            // listed after the draggable bar beneath it thus cuts a hole into the bar.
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
    // Subtracting the point where the window was grabbed keeps that point under the mouse.
    std::int32_t x = mouse.x - initialLocation.x;
    std::int32_t y = mouse.y - initialLocation.y;
    // With a main screen of 1920 by 1080 at 0, 0 and a window 600 high, y 700 would end at 1300.
    // Unless another screen with a larger y meets the band around that edge, y becomes 480.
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
    // The window snaps to an edge it has passed by less than 10: with the left edge at 0, x -6
    // becomes 0 while -10 stays, so a longer pull can still leave the screen.
    if (s.x - 10 < x && x < s.x) {
        x = s.x;
    }
    // The same for the right edge: a window 800 wide at x 1125 ends at 1925, past 1920, and goes
    // back to 1120.
    if (s.x + s.width < x + window.width && x + window.width < s.x + s.width + 10) {
        x = s.x + s.width - window.width;
    }
    if (s.y - 10 < y && y < s.y) {
        y = s.y;
    }
    return {x, y};
}

}  // namespace tolvan::browser::internals
