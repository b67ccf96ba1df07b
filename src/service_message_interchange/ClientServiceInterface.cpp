#include "service_message_interchange/ClientServiceInterface.h"

#include "service_library/Logger.h"

namespace tolvan::service_message_interchange {

void ClientServiceInterface::setUpTolvanFilesAndDirectories()
{
    service_library::Logger::Warning(
        "Skipping setting up Tolvan files and directories, because Client Service is not installed.");
}

bool ClientServiceInterface::fixPrivileges(const std::string& directory)
{
    service_library::Logger::Warning("Skipping fixing the privileges of '{}', because Client Service is not installed.",
                                     directory);
    return false;
}

}  // namespace tolvan::service_message_interchange
