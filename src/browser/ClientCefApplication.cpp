/*
 * Starts the browser engine's host and ties together the objects the client's windows need. The
 * constructor fills the engine settings, creates the host from them, and then builds the client
 * handler and the window manager, which share the popup queue. Top-level windows use the one
 * client handler, while a plugin login gets an in-memory profile and a client of its own, kept per
 * platform. A login counts as open only while the window manager still knows its window. Shutdown
 * informs the window manager first and then closes the browsers.
 */
#include "browser/ClientCefApplication.h"

#include "backend_apis/ClientConventions.h"
#include "browser/CefClientApp.h"
#include "browser/ClientCefWindow.h"
#include "browser/ClientRenderDelegate.h"
#include "browser/WindowInfo.h"
#include "browser/internals/CefClientHandler.h"
#include "browser/internals/CefPluginAuthHandler.h"
#include "browser/internals/CefSimpleRequestContextHandler.h"
#include "browser/internals/WindowInfoCreationQueue.h"
#include "browser/internals/WindowManager.h"
#include "browser/internals/engine/BrowserHost.h"
#include "browser/internals/engine/Client.h"
#include "browser/internals/engine/EngineSettings.h"
#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "frontend_communication/WindowIds.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <QMetaObject>
#include <QPointer>
#include <fmt/format.h>

#include <filesystem>
#include <utility>

namespace tolvan::browser {

namespace {

using service_library::Logger;

}  // namespace

// What one plugin login needs besides its window; both parts are built on the same in-memory
// profile. Members are destroyed in reverse order, so the client goes before the context.
struct ClientCefApplication::PluginLogin {
    std::unique_ptr<internals::CefSimpleRequestContextHandler> context;
    std::unique_ptr<internals::CefPluginAuthHandler> client;
};

// The order of construction matters: the host factory needs finished settings, the client handler
// needs the popup queue, and the window manager needs the queue and the host. A throw on the way
// leaves no application object, and the members built so far are released.
ClientCefApplication::ClientCefApplication(
    const std::string& logLevel, const ResourceProvider& resources, WindowListener& listener,
    fundamentals::Optional<frontend_communication::LoginTypes> loginType,
    fundamentals::Optional<fundamentals::GameReleaseKey> startupGame, const std::string& clientInstanceId,
    const std::string& loginVisitId, const http::AuthenticatedToken& signedInState, ExtraHeadersProvider extraHeaders,
    AsleepQuery asleepQuery, const fundamentals::SingleGameMode& singleGameMode, const BrowserHostFactory& hostFactory)
    : m_resources(resources), m_popupQueue(std::make_unique<internals::WindowInfoCreationQueue>()),
      m_extraHeaders(std::move(extraHeaders)), m_engineSettings(std::make_unique<internals::engine::EngineSettings>()),
      m_logLevel(logLevel), m_signedInState(signedInState)
{
    *m_engineSettings = engineSettingsFor(m_logLevel);
    // The page factory below captures this object as a raw pointer, so it has to stay in place for
    // as long as the host can create pages.
    m_clientApp = std::make_unique<CefClientApp>(std::move(loginType), std::move(startupGame), clientInstanceId,
                                                 loginVisitId, singleGameMode);
    m_host = hostFactory(*m_engineSettings);
    // The factory reports failure with a null pointer. It must be caught here, since everything
    // that follows dereferences the host.
    if (!m_host) {
        Logger::Error("Failed to initialize CEF!");
        throw error_handling::TracedError("Failed to initialize CEF!");
    }
    m_clientHandler = std::make_unique<internals::CefClientHandler>(*m_popupQueue, signedInState, m_extraHeaders,
                                                                    std::move(asleepQuery), singleGameMode);
    // The language cookie of the own domains outlives the client, as the pages' sessions do.
    m_clientHandler->headerMutator().setCookieWriter(
        [host = m_host.get()](const std::string& url, const http::Cookie& cookie) {
            // A fixed point in time, midnight UTC at the start of 31 December 2100, computed at
            // compile time; it does not move with the current date.
            constexpr std::chrono::sys_seconds languageCookieExpiry =
                std::chrono::sys_days(std::chrono::year(2100) / 12 / 31);
            host->setSharedProfileCookie(url, cookie, languageCookieExpiry);
        });
    // Each page of the client starts with the data of its creation, carried as the start
    // dictionary, as a renderer's start data is.
    m_host->setPageDelegateFactory([app = m_clientApp.get()]() -> std::shared_ptr<internals::engine::PageDelegate> {
        // The list starts empty, so the dictionary is certain to be at index 0, where it is read
        // back. As this runs for each page, a page sees the user's data as it is at that moment,
        // not as it was at startup.
        Poco::JSON::Array startList;
        app->OnRenderProcessThreadCreated(startList);
        return std::make_shared<ClientRenderDelegate>(
            InitialRendererInformation::fromCefValue(*startList.getObject(0)));
    });
    m_windowManager = std::make_unique<internals::WindowManager>(m_resources, *m_popupQueue, listener, *m_host);
    // A direct connection runs the slot inside the signal's emission, on the emitting thread, so
    // the other windows are dealt with before the emitter continues.
    connect(m_clientHandler.get(), &internals::CefClientHandler::rendererTerminated, this,
            &ClientCefApplication::onRendererTerminated, Qt::DirectConnection);
}

// Defaulted here because destroying the members needs the full definition of PluginLogin, which
// exists only in this file.
ClientCefApplication::~ClientCefApplication() = default;

// Passes an empty subprocess path, which fillCefSettings takes as "keep the engine's default". The
// log level goes through unchanged and is interpreted there. The cache lies in "common" below the
// web cache directory and the log in "cef.log" below the logs directory.
internals::engine::EngineSettings ClientCefApplication::engineSettingsFor(const std::string& logLevel)
{
    internals::engine::EngineSettings settings;
    const std::string cachePath =
        (std::filesystem::path(::ApplicationEnvironment::GetWebcachePath()) / "common").string();
    const std::string logFile = (std::filesystem::path(::ApplicationEnvironment::GetLogsPath()) / "cef.log").string();
    fillCefSettings(settings, defaultRemoteDebuggingPort, true, logLevel, backend_apis::qovUserAgent(), std::string(),
                    logFile, cachePath);
    // Pages reach the client's services: they trust the same roots the client's own requests do,
    // and no certificate besides.
    settings.trustedRootCertificateFile = backend_apis::certificatePath().string();
    return settings;
}

// Uses the same configured switches as CefClientApp::OnBeforeCommandLineProcessing, so a changed
// setting affects both ways of passing them.
void ClientCefApplication::addEngineSwitches(internals::engine::CommandLine& switches)
{
    addCommandLineSwitches(switches, preferences::config_preferences::cefClientAppArguments());
}

ClientCefWindow& ClientCefApplication::createTopLevelWindow(const std::string& url, WindowType type)
{
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    bool maximised = false;
    const preferences::Preferences& preferences = preferences::Preferences::Instance();
    // Fills the five variables above through references.
    preferences.windowPlacement(x, y, width, height, maximised);
    const bool main = type == WindowType::Main;
    // Only the main window takes over the saved size. With a saved 1280 by 800 at (40, 60), the
    // main window gets all four numbers, while any other type gets 0 by 0 but still the position
    // and the maximised flag.
    const WindowInfo info{true, main ? width : 0U, main ? height : 0U, preferences.isWindowPositionSet(), x,
                          y,    maximised};
    // The type decides the registered name: every type other than Main ends up under the
    // authentication window's id.
    const std::string& name = main ? frontend_communication::constants::mainWindowId
                                   : frontend_communication::constants::authenticationWindowId;
    return m_windowManager->createWellKnownWindow(type, info, name, url, *m_clientHandler);
}

ClientCefWindow& ClientCefApplication::createPluginAuthWindow(const fundamentals::SupportedPlatform& platform,
                                                              const std::string& title, std::uint32_t width,
                                                              std::uint32_t height, const std::string& startUri,
                                                              const std::string& endUriRegex,
                                                              const fundamentals::Optional<std::string>& errorUriRegex,
                                                              const std::vector<http::Cookie>& cookies,
                                                              const Scripts& scripts, bool addClientHeaders)
{
    // There can be one login window per platform. This is checked before anything is created, so a
    // refused call leaves the open login untouched.
    if (m_windowManager->pluginAuthWindowExists(platform)) {
        throw error_handling::TracedError(
            fmt::format("Trying to recreate plugin authentication window twice for ({}) platform ", platform));
    }
    // A fresh profile per login keeps its cookies apart from the shared profile of the client's
    // own pages, and keeps them in memory only.
    std::shared_ptr<internals::engine::Profile> profile = m_host->createInMemoryProfile();
    auto login = std::make_unique<PluginLogin>();
    login->context = std::make_unique<internals::CefSimpleRequestContextHandler>(profile);
    // QPointer turns null when the application is destroyed, so a late callback does not use a
    // dangling pointer. It is tested again inside the queued call, because time passes between
    // queueing and running.
    QPointer<ClientCefApplication> self(this);
    std::optional<internals::CefPluginAuthHandler::QovHeadersProvider> headers;
    // Left empty unless asked for, so that a platform's pages do not get the client's headers by
    // default.
    if (addClientHeaders) {
        headers.emplace(internals::CefPluginAuthHandler::QovHeadersProvider{m_signedInState, m_extraHeaders});
    }
    // The patterns are compiled here: a bad one fails before any window exists. The window is
    // forgotten after the engine's callback, not inside its own close.
    login->client = std::make_unique<internals::CefPluginAuthHandler>(
        platform, endUriRegex, errorUriRegex, scripts, *m_host, profile,
        [self](int browserId) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, browserId] {
                    if (self) {
                        self->m_windowManager->handleBrowserDestroyed(browserId);
                    }
                },
                Qt::QueuedConnection);
        },
        std::move(headers));
    // The cookies have to be in the profile before the window exists, because the window is
    // created with the start address and its first request should already carry them.
    m_host->setCookiesForUrl(*profile, startUri, cookies);
    const WindowInfo info{false, width, height, false, 0, 0, false};
    ClientCefWindow& window =
        m_windowManager->createPluginAuthWindow(platform, info, startUri, login->client.get(), profile);
    // Only possible now, as the browser comes into being with the window. The client is thus
    // created first, handed to the window as a raw pointer, and then told which browser it serves.
    login->client->attach(window.browser());
    window.setTitle(title);
    // From here the map owns the client that the window uses. The assignment also destroys an
    // entry that an earlier, closed window of this platform may have left.
    m_pluginLogins[platform] = std::move(login);
    return window;
}

void ClientCefApplication::closePluginAuthWindow(const fundamentals::SupportedPlatform& platform)
{
    // Only the window is closed here; the login's entry stays in the map, and openPluginLogin
    // hides it once the window manager no longer reports the window.
    m_windowManager->closePluginAuthWindow(platform);
}

const ClientCefApplication::PluginLogin*
ClientCefApplication::openPluginLogin(const fundamentals::SupportedPlatform& platform) const
{
    const auto found = m_pluginLogins.find(platform);
    // The end() test comes first, so a missing entry is never dereferenced. An entry alone is not
    // enough: after a closed login the map still has one, but the answer is null.
    return found == m_pluginLogins.end() || !m_windowManager->pluginAuthWindowExists(platform) ? nullptr
                                                                                               : found->second.get();
}

const internals::CefSimpleRequestContextHandler*
ClientCefApplication::pluginRequestContext(const fundamentals::SupportedPlatform& platform) const
{
    // Null when no login is open for the platform. The pointer is borrowed from the map and
    // becomes invalid when the next login of this platform replaces the entry.
    const PluginLogin* login = openPluginLogin(platform);
    return login == nullptr ? nullptr : login->context.get();
}

const internals::CefPluginAuthHandler*
ClientCefApplication::pluginLoginClient(const fundamentals::SupportedPlatform& platform) const
{
    const PluginLogin* login = openPluginLogin(platform);
    return login == nullptr ? nullptr : login->client.get();
}

void ClientCefApplication::onPopupWindowCreated(WindowType type, const std::string& name, const std::string&,
                                                internals::engine::BrowserPtr browser)
{
    // A popup can be closed before its creation is handled here. Registering it then would leave a
    // window without a browser, so the id is looked up among the live ones first; the null test
    // must precede that lookup.
    if (!browser || aliveBrowsers().count(browser->identifier()) == 0) {
        Logger::Warning("Not creating new window ({}), because browser is already dead.", name);
        return;
    }
    WindowInfo info;
    // The window already exists on screen, so its real frame is recorded instead of the saved
    // placement. Without a native window, the info keeps its default values.
    if (const std::shared_ptr<internals::engine::NativeWindow> native = m_host->nativeWindow(*browser)) {
        const internals::ScreenRect frame = native->frame();
        info = WindowInfo{false,
                          static_cast<std::uint32_t>(frame.width),
                          static_cast<std::uint32_t>(frame.height),
                          false,
                          frame.x,
                          frame.y,
                          false};
    }
    // The browser is moved away only here, after its last use above.
    m_windowManager->addWellKnownWindow(type, info, name, std::move(browser));
}

void ClientCefApplication::onRendererTerminated()
{
    // The main window is kept by its id, so the client still has a window after a renderer has
    // ended.
    m_windowManager->destroyAllWindowsExcept({frontend_communication::constants::mainWindowId});
}

void ClientCefApplication::shutdown(std::function<void()> done)
{
    // The callback is handed over before the browsers are told to close, so the window manager
    // already has it when the first of them goes away.
    m_windowManager->shutdown(std::move(done));
    m_clientHandler->closeAllBrowsers(true);
}

void ClientCefApplication::setPage(const std::string& url)
{
    m_clientHandler->setMainPage(url);
}

std::set<int> ClientCefApplication::aliveBrowsers() const
{
    return m_clientHandler->aliveBrowsers();
}

}  // namespace tolvan::browser
