#include "app/BrowserStart.h"

#include "browser/ClientCefApplication.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "fundamentals/Constants.h"

#if defined(TOLVAN_BROWSER_QTWEBENGINE)
#include "browser/internals/qtwebengine/QtBrowserHost.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tolvan::client_application {

namespace {

bool browserStartVariableSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool windowsRequested()
{
#if defined(TOLVAN_BROWSER_QTWEBENGINE)
    return browserStartVariableSet("QT_QPA_PLATFORM") || browserStartVariableSet("WAYLAND_DISPLAY") ||
           browserStartVariableSet("DISPLAY");
#else
    return false;
#endif
}

QtApplicationStart startQtApplication(bool windows, const std::string& browserLogLevel)
{
    QtApplicationStart start;
#if defined(TOLVAN_BROWSER_QTWEBENGINE)
    if (windows) {
        namespace engine = browser::internals::engine;
        const engine::EngineSettings settings = browser::ClientCefApplication::engineSettingsFor(browserLogLevel);
        engine::CommandLine switches;
        browser::ClientCefApplication::addEngineSwitches(switches);
        // Without a screen there is no GPU to draw with: the engine draws in software.
        if (const char* platform = std::getenv("QT_QPA_PLATFORM");
            platform != nullptr && std::string_view(platform) == "offscreen") {
            switches.appendSwitch("disable-gpu");
            ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        }
        browser::internals::qtwebengine::QtEngine::initialize(settings, switches);
        if (!browser::internals::qtwebengine::QtEngine::engineProcessAvailable()) {
            std::fprintf(stderr, "tolvan-client: %s\n",
                         browser::internals::qtwebengine::QtEngine::missingEngineMessage);
        }
        start.application = std::make_unique<client_base::ApplicationTypeWrapper<QApplication>>();
        // The client ends through its own shut-down chain: the login window closes before the main
        // window shows, and a hidden main window keeps the client running.
        QApplication::setQuitOnLastWindowClosed(false);
        // The windows' class (WM_CLASS: the instance "dummy", the program's first argument, and the
        // class "QOV Tolvan", the application's name, fixed when the first window is made) and the
        // desktop entry they belong to, whose StartupWMClass names that class.
        QCoreApplication::setApplicationName(QString::fromStdWString(fundamentals::constants::applicationName));
        QGuiApplication::setDesktopFileName(
            QString::fromStdString(std::string(fundamentals::constants::clientIdentifier)));
        start.browserHostFactory = &browser::internals::qtwebengine::QtBrowserHost::create;
        return start;
    }
#else
    (void)windows;
    (void)browserLogLevel;
#endif
    start.application = std::make_unique<client_base::ApplicationTypeWrapper<QCoreApplication>>();
    return start;
}

}  // namespace tolvan::client_application
