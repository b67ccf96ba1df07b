#include "operating_system/ProcessListings.h"

#include "operating_system/ProcessElevator.h"
#include "process_launching/ProcessInformation.h"

namespace tolvan::operating_system {

std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator)
{
    const auto pids = process_launching::internals::allProcessIds();
    std::vector<process_launching::ProcessInfo> infos;
    infos.reserve(pids.size());
    elevator.fillProcessesInformation(pids, infos);
    return infos;
}

std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator,
                                                            const std::vector<std::string>& directories)
{
    return process_launching::internals::listingsUnder(directories,
                                                       [&](const std::vector<process_launching::Pid>& pids) {
                                                           std::vector<process_launching::ProcessInfo> infos;
                                                           infos.reserve(pids.size());
                                                           elevator.fillProcessesInformation(pids, infos);
                                                           return infos;
                                                       });
}

std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator, const std::string& directory)
{
    return processListings(elevator, std::vector<std::string>{directory});
}

}  // namespace tolvan::operating_system
