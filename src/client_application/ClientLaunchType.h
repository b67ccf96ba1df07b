#pragma once

#include "fundamentals/MetricsEnumerations.h"

namespace tolvan::commandline_tolvan {
class CmdlineOptionsTolvan;
}

namespace tolvan::client_application::metrics {

// How the client was started, for the start-up metrics: by its installer, automatically at login,
// in single-game mode on a cloud-streaming platform (the table's "platform" key), to show the
// installation screen or to run a game, else manually. The first that applies decides.
fundamentals::metrics::ClientLaunchType toClientLaunchType(const commandline_tolvan::CmdlineOptionsTolvan& options);

}  // namespace tolvan::client_application::metrics
