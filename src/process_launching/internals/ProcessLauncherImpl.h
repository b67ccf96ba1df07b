#pragma once

#include <mutex>

#include "fundamentals/AbortSignal.h"
#include "process_launching/ProcessLauncherImplementationInterface.h"

namespace tolvan::process_launching::internals {

// Starts the one process of a launch with an argument vector (never through a shell), waits for
// it, and kills it. Application bundles start through their executable. Elevation does not exist
// here: an elevated start logs so and starts the program as the client's own user. A child that
// nobody waits for has its exit collected by a thread of its own.
// start() and waitForExit() run on the launching thread; kill() and clearPid() may come from
// another thread meanwhile.
class ProcessLauncherImpl : public ProcessLauncherImplementationInterface {
public:
    ProcessLauncherImpl() = default;
    ~ProcessLauncherImpl() override;
    ProcessLauncherImpl(const ProcessLauncherImpl&) = delete;
    ProcessLauncherImpl& operator=(const ProcessLauncherImpl&) = delete;

    bool shouldBeElevated(const ElevationMode& mode, const std::string& command) override;
    void start(const std::string& command, const std::vector<ProcessArgument>& arguments,
               const std::string& initialDirectory, const ElevationMode& mode, bool bringToFront, Pid& pid,
               bool& elevated, bool waitForTermination) override;
    void startElevated(const std::string& command, const std::vector<ProcessArgument>& arguments,
                       const std::string& initialDirectory, bool bringToFront, Pid& pid, bool waitForTermination,
                       bool allowSystemImpersonation) override;
    // The exit status read as a signed 8-bit value (the client's negative return codes come back as
    // such), 2 for a process ended by a signal, -44 when it cannot be waited for.
    std::int32_t waitForExit(ElevationMode mode, bool elevated) const override;
    void kill(bool elevated) override;
    void signalAbort(fundamentals::AbortReason reason) override;
    void clearPid() override;

    [[nodiscard]] Pid pidForTesting() const;

private:
    void clearPidLocked();

    mutable std::mutex mutex_;
    Pid pid_;
    // The child that waitForExit() is to wait for; unlike pid_ it outlives a kill, so that the
    // killed child is still reaped.
    mutable Pid childToWaitFor_;
    // Refers to the started process itself, so that a kill can never reach another process that
    // received the same id after ours ended; -1 where the system offers none.
    int processDescriptor_ = -1;
    fundamentals::AbortSignal abortSignal_;
};

}  // namespace tolvan::process_launching::internals
