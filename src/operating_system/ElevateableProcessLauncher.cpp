/*
 * Launches a process from a start description, first working out whether the launch counts as
 * elevated. The description is stored before the base class launches, and a failure is recorded
 * and signalled before the caller sees the exception.
 */
#include "operating_system/ElevateableProcessLauncher.h"

#include "operating_system/internals/ElevateableProcessLauncherImpl.h"
#include "service_library/Logger.h"

namespace tolvan::operating_system {

using service_library::Logger;

// The base class is initialised before factory_, so it gets its factory while the argument is
// still whole; only then is the argument moved from.
ElevateableProcessLauncher::ElevateableProcessLauncher(fundamentals::NonNullCallable<ElevatorFactory> factory)
    : ProcessLauncher(std::make_unique<internals::ElevateableProcessLauncherImpl>(factory.get_value())),
      factory_(std::move(factory).get_value())
{
}

process_launching::LaunchedInfo ElevateableProcessLauncher::launchProcess(const process_launching::StartInfo& info)
{
    // `info` may be the stored description itself, which the sequence empties.
    const process_launching::StartInfo description = info;
    Logger::Info("Launching process. {}", description.toString());
    storeStartInfo(description);
    const bool elevated = implementation()->shouldBeElevated(description.elevationMode, description.command);
    try {
        return ProcessLauncher::launchProcess(elevated);
    } catch (const std::exception& error) {
        if (elevated) {
            Logger::Error("Failed to launch the process. {}", error.what());
        }
        recordLaunchFailure(error);
        emit processFailed(description);
        // Listeners have been told by now, and the caller still receives the original exception.
        throw;
    }
}

}  // namespace tolvan::operating_system
