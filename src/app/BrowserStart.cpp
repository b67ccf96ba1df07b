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

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::client_application {

namespace {

bool browserStartVariableSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The number of a display served on this machine (":0", ":1.0", "unix:2"); empty for a display
// on another host or in another form, which the client does not check itself.
std::optional<unsigned long> browserStartLocalDisplay(std::string_view display)
{
    if (display.starts_with("unix:")) {
        display.remove_prefix(4);
    }
    if (!display.starts_with(':')) {
        return std::nullopt;
    }
    display.remove_prefix(1);
    display = display.substr(0, display.find('.'));
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(display.data(), display.data() + display.size(), number);
    if (display.empty() || error != std::errc() || end != display.data() + display.size()) {
        return std::nullopt;
    }
    return number;
}

// Whether an X server takes connections for the local display: at its socket file, or at the
// abstract socket of the same name that Linux servers also listen on.
bool browserStartXServerAnswers(unsigned long number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {false, true}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        path.copy(address.sun_path + offset, sizeof(address.sun_path) - offset - 1);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            return true;  // nothing can be told: Qt will try for itself
        }
        const bool connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address),
                                         abstract ? length : sizeof(address)) == 0;
        ::close(descriptor);
        if (connected) {
            return true;
        }
    }
    return false;
}

}  // namespace

fundamentals::Optional<std::string> displayProblem()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const bool displayNamed = display != nullptr && *display != '\0';
    // Qt's X platform is the one asked for, or the default when only an X display is named.
    const bool usesX = platform != nullptr && *platform != '\0'
                           ? std::string_view(platform).starts_with("xcb")
                           : displayNamed && !browserStartVariableSet("WAYLAND_DISPLAY");
    constexpr std::string_view instead = "start the client with QT_QPA_PLATFORM=offscreen to draw its windows "
                                         "offscreen, or without DISPLAY and QT_QPA_PLATFORM to run it windowless";
    if (!usesX) {
        return fundamentals::nullOpt;
    }
    if (!displayNamed) {
        return fmt::format("tolvan-client: cannot open a display: QT_QPA_PLATFORM={} asks for one and DISPLAY is not "
                           "set; {}\n",
                           platform, instead);
    }
    const auto number = browserStartLocalDisplay(display);
    if (!number || browserStartXServerAnswers(*number)) {
        return fundamentals::nullOpt;
    }
    return fmt::format("tolvan-client: cannot open the display '{}': no X server answers at /tmp/.X11-unix/X{}; {}\n",
                       display, *number, instead);
}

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
