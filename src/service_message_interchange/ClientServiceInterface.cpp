#include "service_message_interchange/ClientServiceInterface.h"

#include "service_library/Logger.h"

namespace tolvan::service_message_interchange {

void ClientServiceInterface::setUpTolvanFilesAndDirectories()
{
    service_library::Logger::Warning(
        "Skipping setting up Tolvan files and directories, because Client Service is not installed.");
}

}  // namespace tolvan::service_message_interchange
