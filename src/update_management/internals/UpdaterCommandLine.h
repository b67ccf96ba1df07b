#pragma once

#include "fundamentals/Optional.h"

#include <cstdint>
#include <string>

namespace tolvan::commandline {
class CmdlineOptions;
}
namespace tolvan::process_launching {
struct StartInfo;
}
namespace tolvan::updater_metadata {
enum class UpdateStrategy : std::int32_t;
}

namespace tolvan::update_management::internals {

// The updater's command line for a strategy. Without a path, the updater is the companion program
// "TolvanUpdater" beside the client's executable; with one, that program in its own folder. The
// start description waits for the end and brings nothing to the front.
void fillUpdaterParameters(commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo,
                           const updater_metadata::UpdateStrategy& strategy,
                           const fundamentals::Optional<std::string>& updaterPath);

}  // namespace tolvan::update_management::internals
