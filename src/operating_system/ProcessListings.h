#pragma once

#include <string>
#include <vector>

#include "process_launching/ProcessInfo.h"

namespace tolvan::operating_system {

class ProcessElevator;

// The process listings of process_launching, with the information gathered by a process elevator
// (which can inspect processes of other users) instead of the client itself.
std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator);
// Throws process_launching::ProcessError.
std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator,
                                                            const std::vector<std::string>& directories);
std::vector<process_launching::ProcessInfo> processListings(ProcessElevator& elevator, const std::string& directory);

}  // namespace tolvan::operating_system
