#pragma once

#include "client_base/QtApplicationWrapper.h"
#include "fundamentals/ChildEnvironment.h"
#include "fundamentals/Optional.h"
#include "ui/MainView.h"

#include <memory>
#include <string>
#include <string_view>

// The start of the process's Qt application object and, where the client shows windows, of the
// embedded browser's engine before it.
namespace tolvan::client_application {

// Whether the client shows its pages in windows: the build has the embedded browser and a display
// is named (QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY). Otherwise it runs windowless.
bool windowsRequested();

// Why the windows asked for cannot be shown, checked before Qt would abort the process on it: Qt's
// X platform is to be used (asked for, or the default with only DISPLAY named) and no X server
// takes connections for the display, whatever its form (a display of this machine at its socket,
// one of a host, "localhost:10.0" of an ssh session too, over TCP), or none is named; or Qt's
// Wayland platform is (asked for, or the default with only WAYLAND_DISPLAY named) and no compositor
// takes connections at the display's socket. The text, a line for the standard error that names the
// display; empty when nothing is known to be wrong (a host that does not answer within a few
// seconds, a transport of its own, is left to Qt).
fundamentals::Optional<std::string> displayProblem();

// The same for the display the running client's windows are on, once Qt's connection to it broke:
// which display is gone and why ("the display ':93' is gone: no X server answers at
// /tmp/.X11-unix/X93"); empty when it still answers or nothing can be told.
fundamentals::Optional<std::string> lostDisplay();

// The display whose connection broke, from the warning Qt writes just before it ends the process on
// it ("The X11 connection broke (error 1). Did the X11 server die?", or its Wayland counterpart):
// "the display ':93' is gone: The X11 connection broke (error 1)". The message is the evidence, so
// the answer does not depend on whether a server that is still ending answers at that moment;
// empty for any other message.
fundamentals::Optional<std::string> lostDisplayInQtMessage(std::string_view message);

// Where the desktop gives no session bus (DBUS_SESSION_BUS_ADDRESS unset or empty, and no socket of
// the user's at $XDG_RUNTIME_DIR/bus), the process and what it starts run without one: the address
// is set to noSessionBusAddress, so that no connection starts a bus of its own (the D-Bus library's
// autolaunch, a child program it waits for without a bound). The programs the client starts do not
// get it (fundamentals::ChildEnvironment): they find a bus as they would without the client. Called
// first in main, before any other thread runs: it changes the environment.
void startWithoutSessionBusLaunch();

// The process's application object with what its main view needs: with windows, the engine is
// started with the client's settings for the log level (the "cefLogging" option) and the object is
// a QApplication (offscreen when QT_QPA_PLATFORM says so), and the factory makes the browsers'
// host; without, a QCoreApplication and an empty factory.
struct QtApplicationStart {
    std::unique_ptr<client_base::QtApplicationWrapper> application;
    ui::MainView::BrowserHostFactory browserHostFactory;
};
QtApplicationStart startQtApplication(bool windows, const std::string& browserLogLevel);

}  // namespace tolvan::client_application
