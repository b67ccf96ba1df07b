#include "client_application/VersionUpdateFailure.h"

#include "fundamentals/Constants.h"

namespace tolvan::client_application {

VersionUpdateFailure::VersionUpdateFailure(const std::string& errorMessage,
                                           const fundamentals::Optional<std::string>& returnCode)
    : InitializationFailedType("version_update_failure", returnCode, errorMessage, fundamentals::nullOpt)
{
    addLogFile(logFileName());
}

std::string VersionUpdateFailure::logFileName()
{
    return std::string(fundamentals::constants::clientServiceName) + ".log";
}

}  // namespace tolvan::client_application
