#pragma once

class QWidget;

namespace tolvan::browser::internals::qtwebengine {

// On an X display whose window manager follows the freedesktop window-manager hints: moves the
// top-level window to the workspace the user is on (a window kept on every workspace stays so),
// and asks the manager to activate it as a pager would. Managers take an application's own request
// for a window on another workspace as none (openbox does), so a link or a second start would
// otherwise leave the window where it was, minimised and not active. Does nothing elsewhere
// (Wayland, offscreen) or before the window has an X window.
void bringToCurrentWorkspace(QWidget& window);

// Only the activation, as a pager asks for it.
void activateAsPager(QWidget& window);

}  // namespace tolvan::browser::internals::qtwebengine
