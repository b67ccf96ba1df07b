#pragma once

#include "communication/Action.h"
#include "communication/internals/ActionMacros.h"
#include "http/BytesPerSecond.h"

namespace tolvan::http {

// The download speed of the job queue and whether the bandwidth limit holds it back now.
TOLVAN_ACTION_DECLARATION(DownloadSpeedChangedAction, communication::Action, (BytesPerSecond, speed),
                          (bool, bandwidthLimitActive))

}  // namespace tolvan::http
