#pragma once

#include "content_system/internals/Depots.h"

#include <vector>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class RequestSender;
}

namespace tolvan::content_system {
struct RawProductInformation;
}

namespace tolvan::content_system::internals::generation2 {

// The dependency depots the build needs on this machine, in the order the build names them (the
// script interpreter first when asked for); a name listed twice gives its depot twice. Fetches the
// shared dependencies repository anew; empty when aborted. Throws ManifestParsingError for a name
// the repository lacks.
std::vector<DependencyDepot> retrieveRequiredDependencyObjects(http::RequestSender& sender,
                                                               const fundamentals::AbortSignal& abortSignal,
                                                               const fundamentals::PauseSignal& pauseSignal,
                                                               const RawProductInformation& information,
                                                               bool scriptInterpreter);

}  // namespace tolvan::content_system::internals::generation2
