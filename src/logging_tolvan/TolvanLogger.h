#pragma once

#include <string>

namespace tolvan::logging {
struct LoggerConfig;
}

// The client's process log, named after the client's version and build, in the client's logs folder.
// Main thread of the process entry.
namespace tolvan::logging_tolvan {

// Starts the log file `fileName` in the logs folder under the logger name (the client uses
// "tolvan_client" and "TolvanClient.log").
void startTolvanLogger(const std::string& loggerName, const std::string& fileName, const logging::LoggerConfig& config);
// Switches a started log to another logger name and file in the logs folder.
void changeTolvanLogger(const std::string& loggerName, const std::string& fileName,
                        const logging::LoggerConfig& config);

}  // namespace tolvan::logging_tolvan
