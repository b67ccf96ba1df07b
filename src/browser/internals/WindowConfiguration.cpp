#include "browser/internals/WindowConfiguration.h"

#include "browser/internals/WindowProperties.h"
#include "browser/internals/engine/NativeWindow.h"
#include "preferences/Preferences.h"

namespace tolvan::browser::internals {

ScreenRect storedMainWindowPlacement()
{
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    bool maximised = false;
    preferences::Preferences::Instance().windowPlacement(x, y, width, height, maximised);
    return {x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

void configureWindow(WindowType type, engine::NativeWindow& window, ScreenPoint cursor)
{
    const WindowProperties properties = windowProperties(type);
    window.setMinimumSize(properties.minimumWidth, properties.minimumHeight);
    window.setKeptWhenClosed(properties.keptWhenClosed);
    window.setFrameless(properties.frameless);
    window.setResizable(properties.resizable);
    const std::optional<ScreenRect> screen = window.screenFrame();
    const ScreenRect stored =
        type == WindowType::Main || properties.placement == 4 ? storedMainWindowPlacement() : ScreenRect{};
    const ScreenRect frame = window.frame();
    const ScreenRect placed = placeWindow(type, properties, WindowScreens{screen, screen}, frame, stored, cursor);
    // Wherever the placement (or a stored frame of a screen that is gone) puts it, the user must
    // reach the window's title bar and its buttons.
    const ReachablePlacement reachable =
        keepWithinReach(placed, properties.minimumWidth, properties.minimumHeight, window.availableScreenFrames());
    if (reachable.minimumWidth != properties.minimumWidth || reachable.minimumHeight != properties.minimumHeight) {
        window.setMinimumSize(reachable.minimumWidth, reachable.minimumHeight);
    }
    if (reachable.frame != frame) {
        window.setFrame(reachable.frame);
    }
}

}  // namespace tolvan::browser::internals
