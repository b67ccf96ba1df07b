#pragma once

#include "fundamentals/Optional.h"
#include "logging/LoggerConfig.h"

#include <cstdint>
#include <string>
#include <string_view>

// The values of "environment.json" (read once per process, on the first call of any of these) that
// choose the update channel and the self-update generation, configure the logger and override
// service hosts. Any thread may call them; after the first call they take no lock.
namespace tolvan::preferences::environment_preferences {

// A log level in the logger's numbering.
enum class LoggerLevel : std::int32_t {
    Fatal = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Information = 6,
    Debug = 7,
    Trace = 8,
};

// The split flag only when `allowSplit`.
logging::LoggerConfig loggerConfig(bool allowSplit, logging::ConsoleChannelStream stream);

// True when the channel is listed (its first entry counts) with a level of at least `level`.
bool isLoggingChannelOnLevelEnabled(std::string_view channel, LoggerLevel level);

// The "endpoints" host of the service key, which may carry a port ("127.0.0.1:8443").
fundamentals::Optional<std::string> endpointOverride(const std::string& name);

fundamentals::Optional<std::string> updateChannel();

// The file's update channel; else "preview" when public betas are enabled, else "master".
std::string currentUpdateChannel();

// The file's value, else 7.
std::int32_t selfUpdateGeneration();

// A missing file counts as deleted; any other failure throws the file layer's error.
void deleteEnvironmentJson();

}  // namespace tolvan::preferences::environment_preferences
