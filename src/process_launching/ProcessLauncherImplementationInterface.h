#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundamentals/AbortReason.h"
#include "process_launching/Pid.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessEnumerations.h"

namespace tolvan::process_launching {

// The platform part of a process launcher: creates, waits for and kills the one process of a
// launch. The owning launcher serialises the calls except kill() and clearPid(), which may come
// from another thread while waitForExit() waits.
class ProcessLauncherImplementationInterface {
public:
    virtual ~ProcessLauncherImplementationInterface() = default;

    virtual bool shouldBeElevated(const ElevationMode& mode, const std::string& command) = 0;
    virtual void start(const std::string& command, const std::vector<ProcessArgument>& arguments,
                       const std::string& initialDirectory, const ElevationMode& mode, bool bringToFront, Pid& pid,
                       bool& elevated, bool waitForTermination) = 0;
    virtual void startElevated(const std::string& command, const std::vector<ProcessArgument>& arguments,
                               const std::string& initialDirectory, bool bringToFront, Pid& pid,
                               bool waitForTermination, bool allowSystemImpersonation) = 0;
    virtual std::int32_t waitForExit(ElevationMode mode, bool elevated) const = 0;
    virtual void kill(bool elevated) = 0;
    virtual void signalAbort(fundamentals::AbortReason reason) = 0;
    virtual void clearPid() = 0;
};

}  // namespace tolvan::process_launching
