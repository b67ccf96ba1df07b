#include "browser/internals/qtwebengine/QtEngine.h"

#include "browser/internals/engine/PageDriving.h"
#include "browser/internals/qtwebengine/EngineHeap.h"
#include "browser/internals/qtwebengine/QtOwnServiceRequests.h"
#include "service_library/Logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace tolvan::browser::internals::qtwebengine {

using service_library::Logger;

const char* const QtEngine::missingEngineMessage =
    "QtWebEngineProcess not found: install libqt6webenginecore6-bin (without it no page loads)";

namespace {

engine::EngineSettings& qtEngineSettings()
{
    static engine::EngineSettings settings;
    return settings;
}

// Chromium's own log levels: 0 info, 1 warning, 2 error.
int chromiumLogLevel(engine::LogSeverity severity)
{
    switch (severity) {
    case engine::LogSeverity::Warning:
        return 1;
    case engine::LogSeverity::Error:
    case engine::LogSeverity::Fatal:
        return 2;
    default:
        return 0;
    }
}

}  // namespace

std::vector<std::string> QtEngine::chromiumFlags(const engine::EngineSettings& settings,
                                                 const engine::CommandLine& switches)
{
    std::vector<std::string> flags;
    for (const auto& [name, value] : switches.switches()) {
        if (name == "no-sandbox" || name == "allow-file-access-from-files") {
            continue;
        }
        const std::string flag = value.empty() ? "--" + name : "--" + name + "=" + value;
        if (flag.find_first_of(" \t\r\n") != std::string::npos) {
            Logger::Warning("Browser switch '{}' holds white space and is left out.", name);
            continue;
        }
        flags.push_back(flag);
    }
    if (settings.logSeverity != engine::LogSeverity::Disable && !settings.logFile.empty() &&
        settings.logFile.find_first_of(" \t\r\n") == std::string::npos) {
        flags.push_back("--enable-logging");
        flags.push_back("--log-file=" + settings.logFile);
        flags.push_back("--log-level=" + std::to_string(chromiumLogLevel(settings.logSeverity)));
    }
    return flags;
}

void QtEngine::initialize(const engine::EngineSettings& settings, const engine::CommandLine& switches)
{
    qtEngineSettings() = settings;
    // The channel is the starting program's to name, for this process alone: no program the client
    // starts (a game, a plug-in, another start of the client) inherits it.
    if (const char* socket = ::getenv(engine::pageDrivingSocketVariable); socket != nullptr && *socket != '\0') {
        qtEngineSettings().pageDrivingSocket = socket;
    }
    ::unsetenv(engine::pageDrivingSocketVariable);
    std::string joined;
    for (const std::string& flag : chromiumFlags(settings, switches)) {
        joined += joined.empty() ? flag : " " + flag;
    }
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", joined.c_str(), 1);
    // The engine's sandbox cannot start as the superuser; everyone else keeps it.
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    } else {
        ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
    if (settings.remoteDebuggingPort != 0) {
        std::string address = settings.remoteDebuggingAddress + ":" + std::to_string(settings.remoteDebuggingPort);
        // With debugging on, an address the engine's own variable names already is kept: clients that
        // run side by side on one computer (each in a root of its own) then do not contend for one port.
        if (const char* chosen = ::getenv("QTWEBENGINE_REMOTE_DEBUGGING"); chosen != nullptr && *chosen != '\0') {
            address = chosen;
        }
        ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", address.c_str(), 1);
    } else {
        ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    }
    if (!settings.browserSubprocessPath.empty()) {
        ::setenv("QTWEBENGINE_PROCESS_PATH", settings.browserSubprocessPath.c_str(), 1);
    }
    // The scheme of the pages' requests the client sends itself; known to the engine before it starts.
    QtOwnServiceRequests::registerScheme();
    // The engine shares its GL contexts with the widgets; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The views' software frames go back to the system when freed, whatever sizes come.
    if (!keepLargeBlocksMapped()) {
        Logger::Debug("The heap has no mapping threshold to set: the engine's large frames stay in it when freed.");
    }
}

const engine::EngineSettings& QtEngine::settings()
{
    return qtEngineSettings();
}

std::optional<std::string> QtEngine::remoteDebuggingAddress()
{
    if (qtEngineSettings().remoteDebuggingPort == 0) {
        return std::nullopt;
    }
    const char* address = ::getenv("QTWEBENGINE_REMOTE_DEBUGGING");
    if (address == nullptr || *address == '\0') {
        return std::nullopt;
    }
    return std::string(address);
}

std::string QtEngine::engineProcessPath()
{
    if (const char* path = ::getenv("QTWEBENGINE_PROCESS_PATH"); path != nullptr && *path != '\0') {
        return path;
    }
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath).toStdString() + "/QtWebEngineProcess";
}

bool QtEngine::engineProcessAvailable()
{
    std::error_code error;
    return std::filesystem::is_regular_file(engineProcessPath(), error) &&
           ::access(engineProcessPath().c_str(), X_OK) == 0;
}

}  // namespace tolvan::browser::internals::qtwebengine
