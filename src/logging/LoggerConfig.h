#pragma once

#include "logging/ConsoleChannelStream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::logging {

// The logger's configuration as the preferences hand it over to the log start-up. The defaults are
// those of a missing "environment.json".
struct LoggerConfig {
    // Configured channels in order: name and level of each.
    std::vector<std::pair<std::string, std::uint32_t>> channels;
    // Level of the logger itself (1 fatal ... 8 trace).
    std::uint32_t level = 6;
    // Number of rotated (archived) files kept per log file; at least 1.
    std::uint32_t maxLogFiles = 5;
    // Size in megabytes at which a log file is rotated; at least 1.
    std::uint32_t maxLogFileSize = 5;
    ConsoleChannelStream consoleStream = ConsoleChannelStream::StandardLog;
    // One log file per configured channel beside the main log.
    bool splitLogs = false;
};

}  // namespace tolvan::logging
