#pragma once

#include "product_update_delaying/ProductUpdateDelayConfiguration.h"

#include <chrono>
#include <cstdint>

namespace tolvan::product_management {
class InstalledProduct;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_update_delaying {

using EpochSeconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// How long the automatic update of the product waits, in whole seconds (0: not at all), counted
// from its installation date by the configuration's table (the built-in one when it is empty). A
// product without a date is not held back (with a warning).
std::chrono::seconds findUpdateDelayFor(const std::uint64_t& userId,
                                        const product_management::InstalledProduct& product,
                                        const ProductUpdateDelayConfiguration& configuration,
                                        sql_fundamentals::DatabaseSession& session);

namespace internals {

// The delay of the entry with the largest key reached by the time between `since` and `now` (none
// while `now` is not later); 0 below the smallest key and for an empty table.
std::chrono::seconds selectUpdateDelay(const ProductUpdateDelayConfiguration::Delays& delays, EpochSeconds since,
                                       EpochSeconds now);

}  // namespace internals

}  // namespace tolvan::product_update_delaying
