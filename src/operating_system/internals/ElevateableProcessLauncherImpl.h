#pragma once

#include <functional>
#include <memory>

#include "operating_system/ProcessElevator.h"
#include "process_launching/internals/ProcessLauncherImpl.h"

namespace tolvan::operating_system::internals {

// The platform part of the elevateable launcher: starts, waits for and kills exactly as the plain
// launcher's does, and keeps the factory of process elevators that a platform with elevation
// would use for the elevated paths (never called here).
class ElevateableProcessLauncherImpl : public process_launching::internals::ProcessLauncherImpl {
public:
    using ElevatorFactory = std::function<std::unique_ptr<ProcessElevator>()>;

    explicit ElevateableProcessLauncherImpl(ElevatorFactory factory) : factory_(std::move(factory)) {}

private:
    ElevatorFactory factory_;
};

}  // namespace tolvan::operating_system::internals
