/*
 * Answers questions about the environment file from the one record held by the parser singleton.
 * Every reader goes through record(), so they share the same values; only the channel levels are
 * copied, into a map built on first use. Deleting the file acts on the disk alone and does not
 * reset that map.
 */
#include "preferences/EnvironmentPreferences.h"

#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "preferences/EnvironmentJsonParser.h"
#include "preferences/Preferences.h"

#include <unordered_map>

namespace tolvan::preferences::environment_preferences {
namespace {

const Environment& record()
{
    return EnvironmentJsonParser::instance().environment();
}

}  // namespace

logging::LoggerConfig loggerConfig(bool allowSplit, logging::ConsoleChannelStream stream)
{
    const Environment& environment = record();
    logging::LoggerConfig config;
    config.channels = environment.loggingChannels;
    config.level = environment.loggingLevel;
    config.maxLogFiles = environment.maxLogFiles;
    config.maxLogFileSize = environment.maxLogFileSize;
    config.consoleStream = stream;
    config.splitLogs = allowSplit && environment.splitClientLogs;
    return config;
}

bool isLoggingChannelOnLevelEnabled(std::string_view channel, LoggerLevel level)
{
    static const std::unordered_map<std::string, std::uint32_t> levels = [] {
        std::unordered_map<std::string, std::uint32_t> map;
        for (const auto& [name, channelLevel] : record().loggingChannels) {
            // emplace leaves an existing key alone, which is what makes the first of two entries
            // with the same name win.
            map.emplace(name, channelLevel);
        }
        return map;
    }();
    const auto found = levels.find(std::string(channel));
    // Both sides are widened because the stored level is unsigned and the asked one signed;
    // compared directly, a negative number would turn into a huge one. A channel stored with 6 is
    // enabled for Warning (6 >= 4) but not for Debug (6 >= 7 fails).
    return found != levels.end() &&
           static_cast<long long>(found->second) >= static_cast<long long>(static_cast<std::int32_t>(level));
}

fundamentals::Optional<std::string> endpointOverride(const std::string& name)
{
    const auto& endpoints = record().endpoints;
    const auto found = endpoints.find(name);
    if (found == endpoints.end()) {
        return fundamentals::nullOpt;
    }
    return found->second;
}

fundamentals::Optional<std::string> updateChannel()
{
    return record().updateChannel;
}

std::string currentUpdateChannel()
{
    // A channel named in the file wins, and the beta preference is then not consulted at all.
    if (const auto channel = record().updateChannel; channel.hasValue()) {
        return *channel;
    }
    return Preferences::Instance().publicBetasEnabled() ? fundamentals::constants::previewUpdateChannel
                                                        : fundamentals::constants::defaultUpdateChannel;
}

std::int32_t selfUpdateGeneration()
{
    return record().selfUpdateGeneration.valueOr(7);
}

void deleteEnvironmentJson()
{
    file_system::deleteFile(file_system::Path(fundamentals::constants::environmentFilePath));
}

}  // namespace tolvan::preferences::environment_preferences
