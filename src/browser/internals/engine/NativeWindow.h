#pragma once

#include "browser/internals/WindowPlacement.h"
#include "browser/internals/engine/DraggableRegion.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::engine {

// What a native window tells its owner. Called on the main thread while the window lives; a
// window that is gone calls nothing.
struct NativeWindowEvents {
    // The window became (true) or stopped being (false) the active window.
    std::function<void(bool active)> activationChanged;
    // The user or the system closes the window; a window kept when closed is only hidden.
    std::function<void()> aboutToClose;
    // A press in a draggable region, with the region's frame name.
    std::function<void(const std::string& frameName)> draggableRegionPressed;
    // The window entered (true) or left (false) full screen, whoever changed it.
    std::function<void(bool fullScreen)> fullScreenChanged;
    // The user or the system moved or resized the window while it was shown in its normal state
    // (not minimised, maximised or full screen): its frame now.
    std::function<void(const ScreenRect& frame)> frameChanged;
    // Asked when a kept window is put away: whether the client's icon is in a system tray at this
    // moment (looked for again), so that a hidden window can be found again. Unset or false: the
    // window is minimised instead, where anyone sees windows.
    std::function<bool()> trayIconShown;
};

// The top-level window showing one browser, in screen coordinates with the origin at the top left
// (as the system gives them). Main thread only.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    // Shown, raised and made the active window.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void activate() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    virtual void minimize() = 0;
    virtual void toggleFullScreen() = 0;
    virtual bool isFullScreen() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    // As if the user closed it: put away when kept (hidden where the client's icon is in a tray to
    // bring it back from, minimised where it is not), otherwise closed with its browser.
    virtual void close() = 0;

    virtual void setKeptWhenClosed(bool kept) = 0;
    virtual void setFrameless(bool frameless) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setMinimumSize(std::int32_t width, std::int32_t height) = 0;
    virtual ScreenRect frame() const = 0;
    virtual void setFrame(const ScreenRect& frame) = 0;
    // The frame of the screen the window is on; none without a screen.
    virtual std::optional<ScreenRect> screenFrame() const = 0;
    // The areas of every screen there is now that panels leave free, the window's own screen first;
    // none where no one sees the windows (nothing is then to be kept in reach).
    virtual std::vector<ScreenRect> availableScreenFrames() const = 0;
    virtual std::int32_t contentHeight() const = 0;
    // The page's draggable regions (page coordinates) with the frame name they came from.
    virtual void setDraggableRegions(const std::string& frameName, const std::vector<DraggableRegion>& regions) = 0;

    virtual void setEvents(NativeWindowEvents events) = 0;
};

}  // namespace tolvan::browser::internals::engine
