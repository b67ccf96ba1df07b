#include "service_message_interchange/ClientServiceInterface.h"

#include "process_launching/ProcessInformation.h"
#include "service_library/Logger.h"

#include <algorithm>

namespace tolvan::service_message_interchange {

using service_library::Logger;

bool ClientServiceInterface::setUpTolvanFilesAndDirectories()
{
    Logger::Warning("Skipping setting up Tolvan files and directories, because Client Service is not installed.");
    return false;
}

bool ClientServiceInterface::createDirectory(const std::string&)
{
    Logger::Warning("Skipping creating directory, because Client Service is not installed.");
    return false;
}

bool ClientServiceInterface::fixPrivileges(const std::string& path)
{
    Logger::Info("Requesting service to fix privileges for directory {}", path);
    Logger::Warning("Skipping fixing privileges, because Client Service is not installed.");
    return false;
}

bool ClientServiceInterface::fillProcessesInformation(const std::vector<process_launching::Pid>& pids,
                                                      std::vector<process_launching::ProcessInfo>& out)
{
    for (const auto& info : process_launching::processListings()) {
        if (std::find(pids.begin(), pids.end(), info.pid()) != pids.end()) {
            out.push_back(info);
        }
    }
    return true;
}

bool ClientServiceInterface::runProcess(const std::string& command,
                                        const std::vector<process_launching::ProcessArgument>&, const std::string&,
                                        bool, process_launching::Pid&, bool)
{
    Logger::Warning("Cannot run '{}' through Client Service, because it is not installed.", command);
    return false;
}

fundamentals::Optional<std::int32_t> ClientServiceInterface::waitForExit(const process_launching::Pid&)
{
    return fundamentals::nullOpt;
}

bool ClientServiceInterface::killProcess(const process_launching::Pid&)
{
    return false;
}

}  // namespace tolvan::service_message_interchange
