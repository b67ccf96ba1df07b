#pragma once

#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SingleGameMode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Poco::JSON {
class Array;
}

namespace tolvan::browser {

class RendererStartConnections;
struct RendererStartSources;

namespace internals::engine {
class CommandLine;
struct BrowserSettings;
struct EngineSettings;
}  // namespace internals::engine

// The remote-debugging port the browser host asks for; it is used only with "cefDebug" on.
inline constexpr std::uint32_t defaultRemoteDebuggingPort = 12345;

// The browser engine's application object: it adds the client's switches before the engine reads
// its command line and keeps what every renderer's start data copies. Its values never change
// after construction. Main thread.
class CefClientApp {
public:
    CefClientApp(fundamentals::Optional<frontend_communication::LoginTypes> loginType,
                 fundamentals::Optional<fundamentals::GameReleaseKey> brandedGame, std::string clientInstanceId,
                 std::string loginVisitId, const fundamentals::SingleGameMode& singleGameMode);
    ~CefClientApp();
    CefClientApp(const CefClientApp&) = delete;
    CefClientApp& operator=(const CefClientApp&) = delete;

    // The process type is not looked at: the same switches go to every process.
    void OnBeforeCommandLineProcessing(const std::string& processType, internals::engine::CommandLine& commandLine);
    CefClientApp* GetBrowserProcessHandler() { return this; }

    const fundamentals::Optional<frontend_communication::LoginTypes>& loginType() const { return m_loginType; }
    const fundamentals::Optional<fundamentals::GameReleaseKey>& brandedGame() const { return m_brandedGame; }
    const std::string& clientInstanceId() const { return m_clientInstanceId; }
    const std::string& loginVisitId() const { return m_loginVisitId; }
    const fundamentals::SingleGameMode& singleGameMode() const { return m_singleGameMode; }

    // A new page's start data: the record filled for the signed-in user, as its dictionary at index
    // 0 of the list (replacing what was there). Any thread; blocks for the database reads.
    void OnRenderProcessThreadCreated(Poco::JSON::Array& extraInfo) const;
    // What the start data is filled from (the process-wide services by default); replace members
    // before the first page is created.
    RendererStartSources& rendererStartSources() { return *m_startSources; }

private:
    const fundamentals::Optional<frontend_communication::LoginTypes> m_loginType;
    const fundamentals::Optional<fundamentals::GameReleaseKey> m_brandedGame;
    const std::string m_clientInstanceId;
    const std::string m_loginVisitId;
    const fundamentals::SingleGameMode m_singleGameMode;
    std::unique_ptr<RendererStartSources> m_startSources;
    // Kept for the pages to come: each page's record is read through them.
    std::unique_ptr<RendererStartConnections> m_startConnections;
};

// Appends the switches in the map's order (by name); an empty value makes a switch without value.
// Nothing is removed or checked; a switch the line has already is appended again.
void addCommandLineSwitches(internals::engine::CommandLine& commandLine,
                            const std::map<std::string, std::string>& switches);

// The engine's process settings. Remote debugging listens (on 127.0.0.1 only) only with the
// "cefDebug" setting on; the log level starts from the environment and the exact texts "disable",
// "info", "warning" and "error" override it. Empty texts keep the engine's defaults.
void fillCefSettings(internals::engine::EngineSettings& settings, const std::uint32_t& remoteDebuggingPort,
                     bool windowlessRenderingEnabled, const std::string& logSeverity, const std::string& userAgent,
                     const std::string& browserSubprocessPath, const std::string& logFile,
                     const std::string& cachePath);

// The settings every browser of the client gets: pages cannot close their windows; local storage,
// the application cache and WebGL are on; file pages reach other files.
void fillCefBrowserSettings(internals::engine::BrowserSettings& settings);

// The engine handles high-DPI screens by itself here: nothing to switch on.
void enableHighDpiSupport();

}  // namespace tolvan::browser
