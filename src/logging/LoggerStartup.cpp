#include "logging/LoggerStartup.h"

#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "file_system/Volumes.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/Version.h"
#include "service_library/Logger.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <memory>

namespace tolvan::logging {
namespace {

using service_library::Logger;

// The log file's path, with a link at it replaced by an empty regular file.
file_system::Path prepareLogFile(const std::string& fileName, const file_system::Path& logsFolder)
{
    file_system::Path path = logsFolder / fileName;
    if (file_system::isSymlink(path)) {
        file_system::createNewFile(path, 0);
    }
    return path;
}

// The canonical absolute path of the working directory; empty when it cannot be resolved.
std::string workingDirectory()
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(".", nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The kernel the client really runs on, beside the platform it behaves as.
std::string hostSystem()
{
    struct utsname host {};
    if (::uname(&host) != 0) {
        return "unknown";
    }
    return std::string(host.sysname) + " " + host.release;
}

// Hands the configuration to Logger::Start or Logger::ChangeLogFile (they take the same arguments).
template <typename Switch>
void openLog(Switch&& openWith, const std::string& loggerName, const std::string& fileName, const LoggerConfig& config,
             const fundamentals::Version& version, std::string_view buildText, const file_system::Path& logsFolder)
{
    const file_system::Path path = prepareLogFile(fileName, logsFolder);
    const std::string versionText = fmt::format("{}", version);
    openWith(loggerName, path.string(), versionText, buildText, config.channels, config.level, config.maxLogFiles,
             config.maxLogFileSize, config.consoleStream, config.splitLogs);
}

}  // namespace

void startLoggerFile(const std::string& loggerName, const std::string& fileName, const LoggerConfig& config,
                     const fundamentals::Version& version, std::string_view buildText,
                     const file_system::Path& logsFolder)
{
    openLog(&Logger::Start, loggerName, fileName, config, version, buildText, logsFolder);
    Logger::Info("Platform identification: {} {}-bit (host: {})", fundamentals::platform::operatingSystem(),
                 fundamentals::platform::osBitness(), hostSystem());
    Logger::Info("Current working directory: '{}', filesystem: '{}'.", workingDirectory(),
                 file_system::filesystem("."));
}

void changeLoggerFile(const std::string& loggerName, const std::string& fileName, const LoggerConfig& config,
                      const fundamentals::Version& version, std::string_view buildText,
                      const file_system::Path& logsFolder)
{
    openLog(&Logger::ChangeLogFile, loggerName, fileName, config, version, buildText, logsFolder);
}

}  // namespace tolvan::logging
