#pragma once

#include "fundamentals/ProductId.h"

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_update_delaying {

// Deletes the product's postponed automatic update (its row of table DelayedAutoUpdates), if it
// has one, through the caller's session. Database failures throw.
void deleteDelayedAutoUpdate(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId);

}  // namespace tolvan::product_update_delaying
