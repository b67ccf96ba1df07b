#pragma once

#include "client_base/QtApplicationWrapper.h"
#include "ui/MainView.h"

#include <memory>
#include <string>

// The start of the process's Qt application object and, where the client shows windows, of the
// embedded browser's engine before it.
namespace tolvan::client_application {

// Whether the client shows its pages in windows: the build has the embedded browser and a display
// is named (QT_QPA_PLATFORM, WAYLAND_DISPLAY or DISPLAY). Otherwise it runs windowless.
bool windowsRequested();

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
