#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundamentals/Optional.h"
#include "process_launching/Pid.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessInfo.h"

namespace tolvan::security {
class Signature;
}  // namespace tolvan::security

namespace tolvan::operating_system {

// What moving and verifying a global dependency came to; the first three numbers travel in the
// client service's frames, the last never does.
enum class MoveAndVerifyResult : int {
    Success = 0,
    MoveFailure = 1,
    VerificationFailure = 2,
    ServiceNotInstalled = 3,
};

// A component that can gather process information and run, wait for and kill processes with
// administrator rights (the privileged client service implements it).
class ProcessElevator {
public:
    virtual ~ProcessElevator() = default;

    // Appends one entry per process it could inspect; false when it could not be asked.
    virtual bool fillProcessesInformation(const std::vector<process_launching::Pid>& pids,
                                          std::vector<process_launching::ProcessInfo>& out) = 0;
    virtual bool runProcess(const std::string& command,
                            const std::vector<process_launching::ProcessArgument>& arguments,
                            const std::string& initialDirectory, bool bringToFront, process_launching::Pid& pid,
                            bool waitForTermination) = 0;
    virtual fundamentals::Optional<std::int32_t> waitForExit(const process_launching::Pid& pid) = 0;
    virtual bool killProcess(const process_launching::Pid& pid) = 0;
    // Would make the folder writable for the client's user; false when it did not.
    virtual bool fixPrivileges(const std::string& path) = 0;
    // Would create the folder with its parents; false when it did not.
    virtual bool createDirectory(const std::string& path) = 0;
    virtual bool deleteService(const std::string& serviceName) = 0;
    virtual MoveAndVerifyResult moveAndVerifyGlobalDependency(const std::string& dependency, const std::string& path,
                                                              const security::Signature& signature) = 0;
};

}  // namespace tolvan::operating_system
