#pragma once

#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::preferences {
class InstallationSource;
}

namespace tolvan::client_metrics {

// Sends the first-run event once, synchronously, through an HTTP client of its own that never
// holds a signed-in user: on the main thread during the client's first start, after the
// installation source is known. Failures are logged; never throws.
void sendFirstRunMetrics(const fundamentals::Optional<std::string>& campaign,
                         const preferences::InstallationSource& source);

}  // namespace tolvan::client_metrics
