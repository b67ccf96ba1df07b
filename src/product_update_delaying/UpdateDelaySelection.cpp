#include "product_update_delaying/UpdateDelaySelection.h"

#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "product_management/InstalledProduct.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/EntryOperations.h"

namespace tolvan::product_update_delaying {

std::chrono::seconds findUpdateDelayFor(const std::uint64_t& userId,
                                        const product_management::InstalledProduct& product,
                                        const ProductUpdateDelayConfiguration& configuration,
                                        sql_fundamentals::DatabaseSession& session)
{
    // The last play is the reference; a game never played counts from its installation.
    fundamentals::Optional<EpochSeconds> since;
    if (userId != 0) {
        game_tracking::LastPlayedDateEntity lastPlayed(
            userId, fundamentals::GameReleaseKey(fundamentals::known_platform::Qov, product.productId().str()));
        if (sql_fundamentals::hasEntry(session, lastPlayed)) {
            (void)lastPlayed.retrieve(session);
            since = EpochSeconds(lastPlayed.lastPlayedDate().time_since_epoch());
        }
    }
    if (!since.hasValue()) {
        since = product.installationDate();
    }
    if (!since.hasValue()) {
        service_library::Logger::Warning(
            "Installed product {} does not have last played date nor an installation date.", product.productId().str());
        return std::chrono::seconds(0);
    }
    const auto& delays = configuration.delays().empty() ? builtInUpdateDelays() : configuration.delays();
    const EpochSeconds now(std::chrono::duration_cast<std::chrono::seconds>(
        fundamentals::chrono_algorithms::epochNow().time_since_epoch()));
    return internals::selectUpdateDelay(delays, *since, now);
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
