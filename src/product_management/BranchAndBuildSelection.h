#pragma once

#include "fundamentals/Optional.h"

#include <cstdint>
#include <string>

namespace tolvan::fundamentals {
class ProductId;
}

namespace tolvan::product_management {

class ProductLock;

// Records the branch and the build the user chose for the store's own release of the product
// (both empty: the stored choice is cleared, as for corrupt metadata). An installed product is
// changed through the installed-products set; choosing a build for it switches its automatic
// updates off. A product that is not installed gets its settings row written directly. `lock`
// must hold the product in both cases, else ProductLockError is thrown and nothing is written.
// Database failures propagate. Returns true.
bool storeProductBranchAndTimestamp(const fundamentals::ProductId& productId,
                                    const fundamentals::Optional<std::string>& branch,
                                    const fundamentals::Optional<std::uint64_t>& buildId, const ProductLock& lock);

}  // namespace tolvan::product_management
