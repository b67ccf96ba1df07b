#pragma once

#include "fundamentals/Optional.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::preferences {

// What "environment.json" says about logging, the update channel, the self-update generation and
// service host overrides. The defaults are those of a machine without the file.
struct Environment {
    fundamentals::Optional<std::string> updateChannel;
    fundamentals::Optional<std::int32_t> selfUpdateGeneration;
    // Channel names with the most verbose level each may log, in file order.
    std::vector<std::pair<std::string, std::uint32_t>> loggingChannels;
    std::uint32_t loggingLevel = 6;
    // 10 when no file could be read; a file read without a usable value gives 5.
    std::uint32_t maxLogFiles = 10;
    // Megabytes.
    std::uint32_t maxLogFileSize = 5;
    bool splitClientLogs = false;
    // Service key to host (which may carry a port).
    std::unordered_map<std::string, std::string> endpoints;
};

// Reads one environment file exactly once into an Environment that never changes afterwards. The
// first caller of initialize() parses while concurrent first callers wait; afterwards any thread
// reads the record without a lock. Problems of the file are logged and never thrown: every value
// that cannot be read keeps its default.
class EnvironmentJsonParser {
public:
    explicit EnvironmentJsonParser(std::string path);

    // The parser of the client's "environment.json" (tolvan::fundamentals::constants::environmentFilePath).
    static const EnvironmentJsonParser& instance();

    void initialize() const;
    // The record; parses first when that has not happened yet.
    const Environment& environment() const;
    const std::string& path() const { return m_path; }

private:
    void parse() const;

    std::string m_path;
    mutable std::once_flag m_parsed;
    mutable Environment m_environment;
};

}  // namespace tolvan::preferences
