#pragma once

#include "browser/internals/engine/CommandLine.h"
#include "browser/internals/engine/EngineSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvan::browser::internals::qtwebengine {

// The one engine of the process, over Qt WebEngine. `initialize` runs on the main thread before
// the application object and before the first profile or page: the engine reads its switches from
// the environment when it starts, once per process.
class QtEngine {
public:
    static void initialize(const engine::EngineSettings& settings, const engine::CommandLine& switches);
    // The settings `initialize` was given (defaults before).
    static const engine::EngineSettings& settings();
    // Where the engine's debugger will listen once it starts (with its first profile); none when
    // debugging is off.
    static std::optional<std::string> remoteDebuggingAddress();
    // Where the debugger listens with debugging on: at the port or loopback address `chosen` names
    // (QTWEBENGINE_REMOTE_DEBUGGING, "PORT" or "127.x.y.z:PORT"); at the settings' address when it
    // is empty or names anything else (which is logged).
    static std::string remoteDebuggingAddressFor(const engine::EngineSettings& settings, const std::string& chosen);

    // The engine's switches: the client's, less those it cannot take here ("no-sandbox": the sandbox
    // is the environment's decision; "allow-file-access-from-files": file powers are per page; the
    // "remote-debugging" ones: the debugger is "cefDebug"'s alone), then
    // the log file and level. Switches whose text holds white space cannot be passed and are left out.
    static std::vector<std::string> chromiumFlags(const engine::EngineSettings& settings,
                                                  const engine::CommandLine& switches);

    // The engine's helper program, without which no page loads.
    static std::string engineProcessPath();
    static bool engineProcessAvailable();
    // What a missing helper program is reported as.
    static const char* const missingEngineMessage;
};

}  // namespace tolvan::browser::internals::qtwebengine
