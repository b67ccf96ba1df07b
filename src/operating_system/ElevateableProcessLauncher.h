#pragma once

#include <functional>
#include <memory>

#include "fundamentals/TypeSafe.h"
#include "operating_system/ProcessElevator.h"
#include "process_launching/ProcessLauncher.h"

namespace tolvan::operating_system {

// The launcher of programs that may need administrator rights (installers, uninstallers, the local
// services). It is built with a factory of process elevators. Elevation does not exist on this
// platform: an elevated launch runs as the client's own user, and when it fails it is reported as
// failed; running the same program a second time the same way could not succeed instead.
class ElevateableProcessLauncher : public process_launching::ProcessLauncher {
    Q_OBJECT

public:
    using ElevatorFactory = std::function<std::unique_ptr<ProcessElevator>()>;

    explicit ElevateableProcessLauncher(fundamentals::NonNullCallable<ElevatorFactory> factory);

    process_launching::LaunchedInfo launchProcess(const process_launching::StartInfo& info) override;
    using process_launching::ProcessLauncher::launchProcess;

private:
    ElevatorFactory factory_;
};

}  // namespace tolvan::operating_system
