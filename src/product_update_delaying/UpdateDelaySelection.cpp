#include "product_update_delaying/UpdateDelaySelection.h"

#include "fundamentals/ChronoAlgorithms.h"
#include "product_management/InstalledProduct.h"
#include "service_library/Logger.h"

namespace tolvan::product_update_delaying {

std::chrono::seconds findUpdateDelayFor(const std::uint64_t&, const product_management::InstalledProduct& product,
                                        const ProductUpdateDelayConfiguration& configuration,
                                        sql_fundamentals::DatabaseSession&)
{
    // The client keeps no last-played dates of its own yet: the installation date is the reference.
    if (!product.installationDate().hasValue()) {
        service_library::Logger::Warning(
            "Installed product {} does not have last played date nor an installation date.", product.productId().str());
        return std::chrono::seconds(0);
    }
    const auto& delays = configuration.delays().empty() ? builtInUpdateDelays() : configuration.delays();
    const EpochSeconds now(std::chrono::duration_cast<std::chrono::seconds>(
        fundamentals::chrono_algorithms::epochNow().time_since_epoch()));
    return internals::selectUpdateDelay(delays, *product.installationDate(), now);
}

namespace internals {

std::chrono::seconds selectUpdateDelay(const ProductUpdateDelayConfiguration::Delays& delays, EpochSeconds since,
                                       EpochSeconds now)
{
    const std::chrono::seconds elapsed = now > since ? now - since : std::chrono::seconds(0);
    if (delays.empty() || elapsed < delays.begin()->first) {
        return std::chrono::seconds(0);
    }
    auto reached = delays.upper_bound(std::chrono::duration_cast<std::chrono::hours>(elapsed));
    --reached;
    return reached->second;
}

}  // namespace internals

}  // namespace tolvan::product_update_delaying
