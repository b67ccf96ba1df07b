#include "product_update_delaying/ProductUpdateDelayConfiguration.h"

#include "communication/Actions.h"

#include <utility>

namespace tolvan::product_update_delaying {

ProductUpdateDelayConfiguration::ProductUpdateDelayConfiguration(Delays delays) : m_delays(std::move(delays)) {}

ProductUpdateDelayConfiguration::ProductUpdateDelayConfiguration(
    const communication::ClientRemoteConfiguration& configuration)
{
    for (const auto& [sinceLastPlayed, delay] : configuration.schedulingDelays) {
        m_delays.emplace(std::chrono::hours(sinceLastPlayed), std::chrono::hours(delay));
    }
}

const ProductUpdateDelayConfiguration::Delays& builtInUpdateDelays()
{
    static const ProductUpdateDelayConfiguration::Delays delays{
        {std::chrono::hours(0), std::chrono::hours(0)},
        {std::chrono::hours(72), std::chrono::hours(168)},
        {std::chrono::hours(720), std::chrono::hours(720)},
    };
    return delays;
}

}  // namespace tolvan::product_update_delaying
