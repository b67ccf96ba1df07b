#include "operating_system/ProcessListings.h"

#include "operating_system/ProcessElevator.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessInformation.h"

namespace tolvan::operating_system {
namespace {

// A listing the elevator could not give fails: read as an empty one, it would tell a game's watch
// that every process of the game has ended.
std::vector<process_launching::ProcessInfo> informationOf(ProcessElevator& elevator,
                                                          const std::vector<process_launching::Pid>& pids)
{
    std::vector<process_launching::ProcessInfo> infos;
    infos.reserve(pids.size());
    if (!elevator.fillProcessesInformation(pids, infos)) {
        throw process_launching::ProcessError("The processes' information could not be read.");
    }
    return infos;
}

}  // namespace

std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator)
{
    return informationOf(elevator, process_launching::internals::allProcessIds());
}

std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator,
                                                            const std::vector<std::string>& directories)
{
    return process_launching::internals::listingsUnder(
        directories, [&](const std::vector<process_launching::Pid>& pids) { return informationOf(elevator, pids); });
}

std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator, const std::string& directory)
{
    return processListings(elevator, std::vector<std::string>{directory});
}

}  // namespace tolvan::operating_system
