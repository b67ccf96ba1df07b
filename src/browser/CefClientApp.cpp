/*
 * Holds the client's start values for the browser engine and fills the engine's command line,
 * process settings and per-browser settings. For a new page, the stored login type, game, ids and
 * single-game flag are joined with data read through the start sources and connections, and the
 * result is placed in a list as a JSON dictionary. The free functions keep no state and write only
 * to the object passed in, so they can serve callers that have no application object.
 */
#include "browser/CefClientApp.h"

#include "browser/RendererStartData.h"
#include "browser/TCefIPC.h"
#include "browser/internals/engine/BrowserSettings.h"
#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

namespace tolvan::browser {

using internals::engine::FeatureState;
using internals::engine::LogSeverity;
using service_library::Logger;

// The by-value arguments are moved into const members; only the single-game mode is copied from a
// reference. The start sources begin as the standard ones and can be changed through
// rendererStartSources().
CefClientApp::CefClientApp(fundamentals::Optional<frontend_communication::LoginTypes> loginType,
                           fundamentals::Optional<fundamentals::GameReleaseKey> brandedGame,
                           std::string clientInstanceId, std::string loginVisitId,
                           const fundamentals::SingleGameMode& singleGameMode)
    : m_loginType(std::move(loginType)), m_brandedGame(std::move(brandedGame)),
      m_clientInstanceId(std::move(clientInstanceId)), m_loginVisitId(std::move(loginVisitId)),
      m_singleGameMode(singleGameMode),
      m_startSources(std::make_unique<RendererStartSources>(RendererStartSources::standard())),
      m_startConnections(std::make_unique<RendererStartConnections>())
{
}

void CefClientApp::OnRenderProcessThreadCreated(Poco::JSON::Array& extraInfo) const
{
    // Gathered anew for each call from members that never change, so two pages differ only in what
    // the sources deliver.
    const RendererStartSettings settings{m_loginType, m_brandedGame, m_clientInstanceId, m_loginVisitId,
                                         m_singleGameMode.enabled};
    const Poco::JSON::Object::Ptr dictionary = new Poco::JSON::Object(
        fillInitialRendererInformation(settings, *m_startSources, m_startConnections.get()).asCefValue());
    // Only index 0 is written: an empty list becomes [dictionary], while [a, b] becomes
    // [dictionary, b].
    if (extraInfo.size() == 0) {
        extraInfo.add(dictionary);
    } else {
        extraInfo.set(0, dictionary);
    }
}

// Defined here rather than in the header, because the unique_ptr members point to types the header
// only forward-declares, and deleting them needs the full definitions.
CefClientApp::~CefClientApp()
{
    Logger::ChannelInfo(browserChannel, "Destroying CefClientApp...");
}

void CefClientApp::OnBeforeCommandLineProcessing(const std::string&, internals::engine::CommandLine& commandLine)
{
    addCommandLineSwitches(commandLine, preferences::config_preferences::cefClientAppArguments());
}

void addCommandLineSwitches(internals::engine::CommandLine& commandLine,
                            const std::map<std::string, std::string>& switches)
{
    // For example, {"b": "1", "a": ""} appends switch a without a value first and then b with the
    // value 1.
    for (const auto& [name, value] : switches) {
        if (value.empty()) {
            commandLine.appendSwitch(name);
        } else {
            commandLine.appendSwitchWithValue(name, value);
        }
    }
}

void fillCefSettings(internals::engine::EngineSettings& settings, const std::uint32_t& remoteDebuggingPort,
                     bool windowlessRenderingEnabled, const std::string& logSeverity, const std::string& userAgent,
                     const std::string& browserSubprocessPath, const std::string& logFile, const std::string& cachePath)
{
    // The engine's sandbox stays on; the backend switches it off only where the engine cannot run
    // with it (as the superuser).
    settings.noSandbox = false;
    // An empty text must not be assigned, as it would overwrite the default already in the
    // settings; the cache path, user agent and log file follow the same rule.
    if (!browserSubprocessPath.empty()) {
        settings.browserSubprocessPath = browserSubprocessPath;
    }
    settings.multiThreadedMessageLoop = false;
    settings.windowlessRenderingEnabled = windowlessRenderingEnabled;
    if (!cachePath.empty()) {
        settings.cachePath = cachePath;
    }
    if (!userAgent.empty()) {
        settings.userAgent = userAgent;
    }
    if (!logFile.empty()) {
        settings.logFile = logFile;
    }
    // A debugging port opens the pages (and the user's session in them) to any local program: only
    // on explicit request, never because the environment is not production.
    settings.remoteDebuggingPort = preferences::config_preferences::cefDebug() ? remoteDebuggingPort : 0;
    // Set whether or not the port is open, so turning on "cefDebug" cannot widen the listening
    // address beyond the local machine.
    settings.remoteDebuggingAddress = "127.0.0.1";
    settings.uncaughtExceptionStackSize = 999;
    settings.ignoreCertificateErrors = false;
    settings.backgroundColor = 0xFF2C2B2E;

    // This is the fallback for a text that matches none of the names below, including an empty
    // one. In production "warning" gives Warning, but "WARNING" matches nothing and leaves logging
    // disabled.
    LogSeverity severity =
        service_library::EnvironmentSettings::IsProduction() ? LogSeverity::Disable : LogSeverity::Default;
    if (logSeverity == "disable") {
        severity = LogSeverity::Disable;
    } else if (logSeverity == "info") {
        severity = LogSeverity::Info;
    } else if (logSeverity == "warning") {
        severity = LogSeverity::Warning;
    } else if (logSeverity == "error") {
        severity = LogSeverity::Error;
    }
    settings.logSeverity = severity;
}

// Writes just these fields; whatever else the caller has set in the settings stays as it was.
void fillCefBrowserSettings(internals::engine::BrowserSettings& settings)
{
    settings.javascriptCloseWindows = FeatureState::Disabled;
    settings.universalAccessFromFileUrls = FeatureState::Enabled;
    settings.localStorage = FeatureState::Enabled;
    settings.applicationCache = FeatureState::Enabled;
    settings.webgl = FeatureState::Enabled;
}

void enableHighDpiSupport() {}

}  // namespace tolvan::browser
