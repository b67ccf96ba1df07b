#pragma once

#include "browser/WindowType.h"
#include "browser/internals/engine/BrowserHandle.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SingleGameMode.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestHeaders.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::http {
class AuthenticatedToken;
}

namespace tolvan::browser {

class CefClientApp;
class ClientCefWindow;
class ResourceProvider;
class WindowListener;

namespace internals {
class CefClientHandler;
class CefPluginAuthHandler;
class CefSimpleRequestContextHandler;
class WindowInfoCreationQueue;
class WindowManager;
namespace engine {
class BrowserHost;
class Client;
class CommandLine;
struct EngineSettings;
}  // namespace engine
}  // namespace internals

// The browser side of the client's windows: the engine's settings, its application object, the one
// client of the client's own browsers and the window manager. It creates the main and login
// windows, adopts pages' pop-ups, opens one login window per plug-in platform over a profile of its
// own, and closes every window but the main one when a renderer had to be restarted. The engine
// itself starts in the process entry, before the application object; the host of its browsers
// comes from the factory. Main thread only.
class ClientCefApplication : public QObject {
    Q_OBJECT

public:
    using ExtraHeadersProvider = std::function<std::map<std::string, std::string>()>;
    using AsleepQuery = std::function<bool()>;
    using BrowserHostFactory =
        std::function<std::unique_ptr<internals::engine::BrowserHost>(const internals::engine::EngineSettings&)>;
    using Scripts = std::unordered_multimap<std::string, std::string>;

    ClientCefApplication(const std::string& logLevel, const ResourceProvider& resources, WindowListener& listener,
                         fundamentals::Optional<frontend_communication::LoginTypes> loginType,
                         fundamentals::Optional<fundamentals::GameReleaseKey> startupGame,
                         const std::string& clientInstanceId, const std::string& loginVisitId,
                         const http::AuthenticatedToken& signedInState, ExtraHeadersProvider extraHeaders,
                         AsleepQuery asleepQuery, const fundamentals::SingleGameMode& singleGameMode,
                         const BrowserHostFactory& hostFactory);
    ~ClientCefApplication() override;
    ClientCefApplication(const ClientCefApplication&) = delete;

    // The engine's settings for the log level: the process entry starts the engine with them before
    // the application object, and the application host's browsers use the same.
    static internals::engine::EngineSettings engineSettingsFor(const std::string& logLevel);
    // The engine's switches: the client's configured ones.
    static void addEngineSwitches(internals::engine::CommandLine& switches);
    ClientCefApplication& operator=(const ClientCefApplication&) = delete;

    // The main window (type Main, at its stored placement) or the login window (any other type).
    ClientCefWindow& createTopLevelWindow(const std::string& url, WindowType type);
    // TracedError "Trying to recreate plugin authentication window twice for (<platform>) platform "
    // when the platform has one open.
    ClientCefWindow& createPluginAuthWindow(const fundamentals::SupportedPlatform& platform, const std::string& title,
                                            std::uint32_t width, std::uint32_t height, const std::string& startUri,
                                            const std::string& endUriRegex,
                                            const fundamentals::Optional<std::string>& errorUriRegex,
                                            const std::vector<http::Cookie>& cookies, const Scripts& scripts,
                                            bool addClientHeaders);
    void closePluginAuthWindow(const fundamentals::SupportedPlatform& platform);
    void onPopupWindowCreated(WindowType type, const std::string& name, const std::string& title,
                              internals::engine::BrowserPtr browser);
    // `done` runs once, after the windows are hidden and before any browser closes.
    void shutdown(std::function<void()> done);
    void setPage(const std::string& url);
    std::set<int> aliveBrowsers() const;

    internals::WindowManager& windowManager() { return *m_windowManager; }
    const internals::WindowManager& windowManager() const { return *m_windowManager; }
    internals::CefClientHandler& clientHandler() { return *m_clientHandler; }
    internals::engine::BrowserHost& browserHost() { return *m_host; }
    const internals::engine::EngineSettings& engineSettings() const { return *m_engineSettings; }
    // The profile of the platform's login window; null when it has none.
    const internals::CefSimpleRequestContextHandler*
    pluginRequestContext(const fundamentals::SupportedPlatform& platform) const;
    // The client of the platform's login window; null when it has none.
    const internals::CefPluginAuthHandler* pluginLoginClient(const fundamentals::SupportedPlatform& platform) const;

public slots:
    void onRendererTerminated();

private:
    struct PluginLogin;
    const PluginLogin* openPluginLogin(const fundamentals::SupportedPlatform& platform) const;

    const ResourceProvider& m_resources;
    std::unique_ptr<internals::WindowInfoCreationQueue> m_popupQueue;
    ExtraHeadersProvider m_extraHeaders;
    std::unique_ptr<internals::engine::EngineSettings> m_engineSettings;
    std::unique_ptr<CefClientApp> m_clientApp;
    std::unique_ptr<internals::engine::BrowserHost> m_host;
    std::unique_ptr<internals::CefClientHandler> m_clientHandler;
    // Declared before the window manager: each outlives its window's browser.
    std::map<fundamentals::SupportedPlatform, std::unique_ptr<PluginLogin>> m_pluginLogins;
    std::unique_ptr<internals::WindowManager> m_windowManager;
    std::string m_logLevel;
    const http::AuthenticatedToken& m_signedInState;
};

}  // namespace tolvan::browser
