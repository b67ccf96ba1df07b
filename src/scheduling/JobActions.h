#pragma once

#include "communication/Action.h"
#include "communication/internals/ActionMacros.h"
#include "fundamentals/PauseState.h"
#include "scheduling/JobRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvan::scheduling {

using JobPresentationList = std::vector<std::shared_ptr<const JobPresentationData>>;

// The whole job list in queue order; the pause state of background work; the total progress that
// the job list page reported (0 when it sent none).
TOLVAN_ACTION_DECLARATION(JobQueueStateChanged, communication::Action, (JobPresentationList, jobs))
TOLVAN_ACTION_DECLARATION(JobPauseStateChangedAction, communication::Action, (fundamentals::PauseState, pauseState))
TOLVAN_ACTION_DECLARATION(TotalJobProgressChangedAction, communication::Action, (double, progress))
// A job of the game could not be made (its build could not be chosen, say): there is no job whose
// failure the job list would show.
TOLVAN_ACTION_DECLARATION(JobSchedulingFailedAction, communication::Action, (std::string, game), (std::string, reason))

}  // namespace tolvan::scheduling
