/*
 * Forwards to the general log start and switch, adding the client's version, build text and logs
 * folder. Callers choose only the logger name, file name and configuration.
 */
#include "logging_tolvan/TolvanLogger.h"

#include "client_base/ClientIdentity.h"
#include "file_system/Path.h"
#include "fundamentals/Version.h"
#include "logging/LoggerConfig.h"
#include "logging/LoggerStartup.h"
#include "service_library/ApplicationEnvironment.h"

namespace tolvan::logging_tolvan {

void startTolvanLogger(const std::string& loggerName, const std::string& fileName, const logging::LoggerConfig& config)
{
    logging::startLoggerFile(loggerName, fileName, config, client_base::tolvanVersion(), client_base::tolvanBuiltOn(),
                             file_system::Path(ApplicationEnvironment::GetLogsPath()));
}

void changeTolvanLogger(const std::string& loggerName, const std::string& fileName, const logging::LoggerConfig& config)
{
    // The logs path is asked for again on this call and not remembered from the start, so the
    // switch uses the folder that is current now.
    logging::changeLoggerFile(loggerName, fileName, config, client_base::tolvanVersion(), client_base::tolvanBuiltOn(),
                              file_system::Path(ApplicationEnvironment::GetLogsPath()));
}

}  // namespace tolvan::logging_tolvan
