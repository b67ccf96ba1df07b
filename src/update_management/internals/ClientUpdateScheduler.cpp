/*
 * Adapts the general update scheduler to the client itself. The scheduler class hands its base a
 * parameter object, and that object supplies the updater's names, command line and prefetch folder
 * through its overrides.
 */
#include "update_management/internals/ClientUpdateScheduler.h"

#include "fundamentals/Constants.h"
#include "process_launching/ProcessLauncher.h"
#include "service_library/EnvironmentSettings.h"
#include "update_management/internals/UpdaterCommandLine.h"
#include "updater_metadata/UpdaterConstants.h"

namespace tolvan::update_management::internals {

ClientUpdateParameters::ClientUpdateParameters()
    : UpdaterParameters(std::string(updater_metadata::ComponentName_Updater),
                        fundamentals::constants::updaterExecutable)
{
}

void ClientUpdateParameters::fillCommonValues(commandline::CmdlineOptions& options,
                                              process_launching::StartInfo& startInfo,
                                              const updater_metadata::UpdateStrategy& strategy) const
{
    // With no path given, the updater beside the client's executable is used.
    fillUpdaterParameters(options, startInfo, strategy, fundamentals::nullOpt);
}

std::string ClientUpdateParameters::prefetchDirectoryPath() const
{
    return updater_metadata::prefetchPath();
}

// Takes over the launcher and passes it on to the base. The self-update switch goes along as a
// function, so its value is read when the function is called, not during construction.
ClientUpdateScheduler::ClientUpdateScheduler(TimePoint lastRun, const scheduling::SleepController& sleepController,
                                             std::unique_ptr<process_launching::ProcessLauncher> launcher)
    : UpdateScheduler(std::make_unique<ClientUpdateParameters>(), std::move(launcher), lastRun, sleepController, false,
                      [] { return service_library::EnvironmentSettings::IsSelfUpdateEnabled(); })
{
}

}  // namespace tolvan::update_management::internals
