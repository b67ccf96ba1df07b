#pragma once

#include "fundamentals/Optional.h"

#include <chrono>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::preferences {
class InstallationSource;
}

namespace tolvan::client_metrics {

// Sends the first-run event once, synchronously, through an HTTP client of its own that never
// holds a signed-in user, after the installation source is known. The abort signal ends the
// request (and its further attempts) early. Failures are logged; never throws.
void sendFirstRunMetrics(const fundamentals::Optional<std::string>& campaign,
                         const preferences::InstallationSource& source, const fundamentals::AbortSignal& abort);
// The same, never aborted.
void sendFirstRunMetrics(const fundamentals::Optional<std::string>& campaign,
                         const preferences::InstallationSource& source);

// How long the first start waits for its first-run event: its five attempts of 15 s each would
// keep an offline machine's first start for more than a minute, for an event that only counts.
inline constexpr std::chrono::seconds firstRunMetricsBound{5};

// Sends the first-run event on a thread of its own and waits for it at most `bound`: a send still
// under way then is aborted (a Warning tells so) and its thread joined, which takes no longer than
// the HTTP layer's poll of the abort signal. Failures are logged; never throws.
void sendFirstRunMetricsWithin(const fundamentals::Optional<std::string>& campaign,
                               const preferences::InstallationSource& source, std::chrono::milliseconds bound);

}  // namespace tolvan::client_metrics
