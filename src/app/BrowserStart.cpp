#include "app/BrowserStart.h"

#include "app/internals/BoundedHostLookup.h"

#include "browser/ClientCefApplication.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "browser/internals/engine/PageDriving.h"
#include "fundamentals/Constants.h"

#if defined(TOLVAN_BROWSER_QTWEBENGINE)
#include "browser/internals/qtwebengine/QtBrowserHost.h"
#include "browser/internals/qtwebengine/QtEngine.h"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <fmt/format.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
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

// An X display name as X clients read it: "[protocol/][host]:number[.screen]". No host (or the
// host "unix") is a display of this machine, served at its local socket; any other host, "localhost"
// too (an ssh session's forwarded display), is reached over TCP at port 6000 + number.
struct XDisplayName {
    std::string host;
    unsigned long number = 0;
    bool local = true;
};

std::optional<XDisplayName> browserStartXDisplayName(std::string_view display)
{
    std::string_view protocol;
    if (const auto slash = display.find('/'); slash != std::string_view::npos) {
        protocol = display.substr(0, slash);
        display.remove_prefix(slash + 1);
    }
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    XDisplayName name;
    name.host = std::string(display.substr(0, colon));
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), name.number);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || name.number > 59535) {
        return std::nullopt;
    }
    if (protocol == "unix" ||
        ((protocol.empty() || protocol == "local") && (name.host.empty() || name.host == "unix"))) {
        name.local = true;
        return name;
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
        return std::nullopt;  // a transport of its own: left to Qt
    }
    name.local = name.host.empty();
    if (name.local) {
        return name;
    }
    // "[::1]" names an IPv6 address.
    if (name.host.size() > 2 && name.host.front() == '[' && name.host.back() == ']') {
        name.host = name.host.substr(1, name.host.size() - 2);
    }
    return name;
}

// Whether a stream socket at the local address takes connections: at its socket file, or at the
// abstract socket of the same name that Linux servers also listen on.
bool browserStartLocalSocketAnswers(const std::string& path, bool alsoAbstract)
{
    for (const bool abstract : {false, true}) {
        if (abstract && !alsoAbstract) {
            break;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof(address.sun_path)) {
            continue;
        }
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

// How a TCP display's host answered: a server took the connection, nothing listens (or the host
// is not known), or nothing could be told within the bound (left to Qt).
enum class TcpAnswer { Connected, Refused, Unknown };

TcpAnswer browserStartTcpAnswer(const std::string& host, unsigned long port, std::string& why)
{
    // A name server or a host that drops packets would hold the start (or the end of a client
    // whose display went) for minutes: after this long in all, Qt decides.
    constexpr std::chrono::milliseconds bound{5000};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const internals::HostAddresses lookup = internals::lookUpHostWithin(host, std::to_string(port), bound);
    if (lookup.outcome == internals::HostAddresses::Outcome::NotKnown) {
        why = fmt::format("the host '{}' is not known", host);
        return TcpAnswer::Refused;
    }
    if (lookup.outcome != internals::HostAddresses::Outcome::Found) {
        return TcpAnswer::Unknown;
    }
    TcpAnswer answer = TcpAnswer::Refused;
    for (const addrinfo* entry = lookup.addresses.get(); entry != nullptr && answer != TcpAnswer::Connected;
         entry = entry->ai_next) {
        const int descriptor = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor < 0) {
            // An address family this machine has no support for reaches nothing.
            if (errno != EAFNOSUPPORT) {
                answer = TcpAnswer::Unknown;
            }
            continue;
        }
        int result = ::connect(descriptor, entry->ai_addr, entry->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            pollfd wait{descriptor, POLLOUT, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() > 0 && ::poll(&wait, 1, static_cast<int>(left.count())) == 1) {
                int error = 0;
                socklen_t size = sizeof(error);
                ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size);
                result = error == 0 ? 0 : -1;
            } else {
                answer = TcpAnswer::Unknown;
            }
        }
        ::close(descriptor);
        if (result == 0) {
            answer = TcpAnswer::Connected;
        }
    }
    if (answer == TcpAnswer::Refused && why.empty()) {
        why = fmt::format("no X server answers at {} port {}", host, port);
    }
    return answer;
}

// Why the X display cannot be opened; empty when it can or nothing can be told.
std::optional<std::string> browserStartXDisplayProblem(std::string_view display)
{
    const auto name = browserStartXDisplayName(display);
    if (!name) {
        return std::nullopt;
    }
    if (name->local) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(name->number);
        if (browserStartLocalSocketAnswers(path, true)) {
            return std::nullopt;
        }
        return "no X server answers at " + path;
    }
    std::string why;
    if (browserStartTcpAnswer(name->host, 6000 + name->number, why) != TcpAnswer::Refused) {
        return std::nullopt;
    }
    return why;
}

// The socket of the Wayland display as Wayland clients find it: the name as given when it is a
// path, else below XDG_RUNTIME_DIR; "wayland-0" when none is named. Empty without a runtime folder.
std::optional<std::string> browserStartWaylandSocket(const char* display)
{
    const std::string name = display != nullptr && *display != '\0' ? display : "wayland-0";
    if (name.front() == '/') {
        return name;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return std::nullopt;
    }
    return std::string(runtime) + "/" + name;
}

// Which display cannot be reached and why.
struct DisplayFault {
    std::string display;
    std::string reason;
};

std::optional<DisplayFault> browserStartDisplayFault()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool displayNamed = display != nullptr && *display != '\0';
    const bool waylandNamed = wayland != nullptr && *wayland != '\0';
    const bool platformNamed = platform != nullptr && *platform != '\0';
    // Qt's platform: the one asked for first, else X where only an X display is named and Wayland
    // where only a Wayland display is (with both, Qt's own choice decides).
    const std::string_view asked = platformNamed ? std::string_view(platform) : std::string_view();
    const bool usesX = platformNamed ? asked.starts_with("xcb") : displayNamed && !waylandNamed;
    const bool usesWayland = platformNamed ? asked.starts_with("wayland") : waylandNamed && !displayNamed;
    if (usesWayland) {
        const auto socket = browserStartWaylandSocket(wayland);
        const std::string shown = fmt::format("the Wayland display '{}'", waylandNamed ? wayland : "wayland-0");
        if (!socket) {
            return DisplayFault{shown, "XDG_RUNTIME_DIR is not set"};
        }
        if (browserStartLocalSocketAnswers(*socket, false)) {
            return std::nullopt;
        }
        return DisplayFault{shown, "no compositor answers at " + *socket};
    }
    if (!usesX) {
        return std::nullopt;
    }
    if (!displayNamed) {
        return DisplayFault{"a display",
                            fmt::format("QT_QPA_PLATFORM={} asks for one and DISPLAY is not set", platform)};
    }
    const auto problem = browserStartXDisplayProblem(display);
    if (!problem) {
        return std::nullopt;
    }
    return DisplayFault{fmt::format("the display '{}'", display), *problem};
}

// The session bus the desktop gives: one named by DBUS_SESSION_BUS_ADDRESS, or the user's own at
// $XDG_RUNTIME_DIR/bus, which the D-Bus library takes without the address.
bool browserStartSessionBusGiven()
{
    if (browserStartVariableSet("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') {
        return false;
    }
    struct stat bus {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) &&
           bus.st_uid == ::getuid();
}

}  // namespace

void startWithoutSessionBusLaunch()
{
    // Without a bus of the desktop's, the D-Bus library "autolaunches" one: it forks and waits,
    // without a bound, for dbus-launch to start a daemon and name it. Qt asks for the session bus on
    // the main thread as the tray's icon is made, so that wait (or a child of this process of many
    // threads that never reaches its exec) would hold the start for good. A bus that the desktop
    // does not run is none of the client's: every connection to the session bus fails at once, and
    // the tray is looked for on the display alone.
    if (!browserStartSessionBusGiven()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", fundamentals::noSessionBusAddress, 1);
    }
}

fundamentals::Optional<std::string> displayProblem()
{
    const auto fault = browserStartDisplayFault();
    if (!fault) {
        return fundamentals::nullOpt;
    }
    return fmt::format("tolvan-client: cannot open {}: {}; start the client with QT_QPA_PLATFORM=offscreen to draw its "
                       "windows offscreen, or without DISPLAY and QT_QPA_PLATFORM to run it windowless\n",
                       fault->display, fault->reason);
}

fundamentals::Optional<std::string> lostDisplay()
{
    const auto fault = browserStartDisplayFault();
    if (!fault) {
        return fundamentals::nullOpt;
    }
    return fmt::format("{} is gone: {}", fault->display, fault->reason);
}

fundamentals::Optional<std::string> lostDisplayInQtMessage(std::string_view message)
{
    std::string display;
    if (message.starts_with("The X11 connection broke")) {
        const char* named = std::getenv("DISPLAY");
        display = named != nullptr && *named != '\0' ? fmt::format("the display '{}'", named) : "the X display";
    } else if (message.starts_with("The Wayland connection broke") ||
               message.starts_with("The Wayland connection experienced a fatal error")) {
        const char* named = std::getenv("WAYLAND_DISPLAY");
        display = fmt::format("the Wayland display '{}'", named != nullptr && *named != '\0' ? named : "wayland-0");
    } else {
        return fundamentals::nullOpt;
    }
    // Qt's question to the reader is no part of the reason.
    std::string_view reason = message.substr(0, message.find(". Did "));
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) {
        reason.remove_suffix(1);
    }
    return fmt::format("{} is gone: {}", display, reason);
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
    // A client without windows has no pages to drive: the channel's path goes with nothing it
    // starts (games, plug-ins, the updater), so that no later start meets a path nobody meant.
    ::unsetenv(browser::internals::engine::pageDrivingSocketVariable);
    start.application = std::make_unique<client_base::ApplicationTypeWrapper<QCoreApplication>>();
    return start;
}

}  // namespace tolvan::client_application
