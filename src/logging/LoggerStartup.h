#pragma once

#include "logging/LoggerConfig.h"

#include <string>
#include <string_view>

namespace tolvan::fundamentals {
class Version;
}

namespace tolvan::file_system {
class Path;
}

// How the client starts its log and switches it to another file. Both run on the main thread of
// the process entry, before (or instead of) any other thread's use of the logger's start.
namespace tolvan::logging {

// Starts the process log at logsFolder/fileName from the configuration, then writes the platform
// and working-directory lines every log begins with. A symbolic link at the log path is replaced
// by an empty regular file first, so the log never writes through a link; the errors of that
// replacement propagate and the logger stays unstarted.
void startLoggerFile(const std::string& loggerName, const std::string& fileName, const LoggerConfig& config,
                     const fundamentals::Version& version, std::string_view buildText,
                     const file_system::Path& logsFolder);

// Switches the running log to logsFolder/fileName, with the same link rule.
void changeLoggerFile(const std::string& loggerName, const std::string& fileName, const LoggerConfig& config,
                      const fundamentals::Version& version, std::string_view buildText,
                      const file_system::Path& logsFolder);

}  // namespace tolvan::logging
