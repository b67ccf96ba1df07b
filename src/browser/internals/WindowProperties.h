#pragma once

#include "browser/WindowType.h"

#include <QIcon>

#include <cstdint>

namespace tolvan::browser {
class ResourceProvider;
}

namespace tolvan::browser::internals {

// How a window of a type looks and opens. Placement codes: 0 the system's default position; 1
// fitted to the screen and centred; 2 centred; 3 fitted, size kept between the minimum and the
// screen, centred; 4 at the main window's saved position, centred; 5 fitted and sized as 3, not
// centred; 6 at the mouse pointer; 7 where it is (the main window: its saved placement), sized as 3.
struct WindowProperties {
    bool frameless = false;
    bool keptWhenClosed = false;
    bool zoomButton = false;
    bool resizable = false;
    bool modal = false;
    std::int32_t minimumWidth = 0;
    std::int32_t minimumHeight = 0;
    std::int32_t placement = 0;

    bool operator==(const WindowProperties&) const = default;
};

// The row of the type; the table is built on first use (the main window's frameless setting and
// saved position are read then) and kept for the process. A value outside the table throws
// std::out_of_range.
WindowProperties windowProperties(WindowType type);
// The main window's minimum size.
std::int32_t minimumWindowWidth();
std::int32_t minimumWindowHeight();

// The window icons at every scale the provider has a PNG for (16 to 80 and 32 to 160 pixels); a
// missing resolution is logged and skipped.
QIcon cefScaledSmallIcon(const ResourceProvider& provider);
QIcon cefScaledBigIcon(const ResourceProvider& provider);
// The windows' own icon: every resolution of both tables (16 to 160 pixels) at its own size, for
// the window system to pick from; missing ones are logged and skipped as above.
QIcon clientWindowIcon(const ResourceProvider& provider);

}  // namespace tolvan::browser::internals
