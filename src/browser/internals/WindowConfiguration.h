#pragma once

#include "browser/WindowType.h"
#include "browser/internals/WindowPlacement.h"

namespace tolvan::browser::internals {

namespace engine {
class NativeWindow;
}

// Gives a new or adopted browser window the shape and place of its type: minimum size, kept on
// close, frameless, resizable, and placed by the type's placement (the main window from its stored
// placement), then kept where its title bar is in reach on the screens there are (a screen smaller
// than the minimum lowers it). A type without properties throws std::out_of_range. Main thread.
void configureWindow(WindowType type, engine::NativeWindow& window, ScreenPoint cursor);

// The stored main-window placement of the preferences.
ScreenRect storedMainWindowPlacement();

}  // namespace tolvan::browser::internals
