#pragma once

#include "updater_metadata/UpdateScheduler.h"
#include "updater_metadata/UpdaterParameters.h"

#include <memory>

namespace tolvan::update_management::internals {

// The client's own updater parameters: component "desktop-tolvan-updater", program
// "TolvanUpdater.app" (the companion "TolvanUpdater" on this platform), the prefetch folder of the
// update metadata.
class ClientUpdateParameters : public updater_metadata::UpdaterParameters {
public:
    ClientUpdateParameters();

    void fillCommonValues(commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo,
                          const updater_metadata::UpdateStrategy& strategy) const override;
    std::string prefetchDirectoryPath() const override;
};

// The client's background self-update check: its parameters, the environment's self-update switch,
// and the updater killed when the scheduler ends.
class ClientUpdateScheduler : public updater_metadata::UpdateScheduler {
public:
    ClientUpdateScheduler(TimePoint lastRun, const scheduling::SleepController& sleepController,
                          std::unique_ptr<process_launching::ProcessLauncher> launcher);
};

}  // namespace tolvan::update_management::internals
