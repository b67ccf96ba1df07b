#pragma once

#include <cstdint>
#include <string>

namespace tolvan::browser::internals::engine {

// The engine's log levels, as its log file understands them.
enum class LogSeverity : std::int32_t {
    Default = 0,
    Verbose = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Fatal = 5,
    Disable = 99,
};

// The engine's process-wide settings, filled once before the engine starts. Empty texts keep the
// engine's own default for their field.
struct EngineSettings {
    bool noSandbox = false;
    std::string browserSubprocessPath;
    bool multiThreadedMessageLoop = false;
    bool windowlessRenderingEnabled = false;
    std::string cachePath;
    std::string userAgent;
    std::string logFile;
    LogSeverity logSeverity = LogSeverity::Default;
    // 0: no remote debugging.
    std::uint32_t remoteDebuggingPort = 0;
    // Remote debugging never listens beyond this machine.
    std::string remoteDebuggingAddress = "127.0.0.1";
    std::int32_t uncaughtExceptionStackSize = 0;
    bool ignoreCertificateErrors = false;
    // ARGB.
    std::uint32_t backgroundColor = 0;
    // A PEM file of the extra roots a page's TLS certificate may be issued by (the client's bundled
    // roots, which its own requests trust); empty: only the system's roots.
    std::string trustedRootCertificateFile;
    // Where the page-driving channel listens (engine/PageDriving.h); empty: it is off.
    std::string pageDrivingSocket;
};

}  // namespace tolvan::browser::internals::engine
