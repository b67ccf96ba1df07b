#pragma once

namespace tolvan::fundamentals {
class ProductId;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_management::internals {

// True when the counting statement (a fixed text with one placeholder for the product id) finds
// at least one row of that product.
bool productHasRows(sql_fundamentals::DatabaseSession& session, const char* countStatement,
                    const fundamentals::ProductId& productId);

}  // namespace tolvan::product_management::internals
