/*
 * Finds one installed product by a linear search through a list fetched for each call.
 */
#include "user_library/PullerEnvironmentInterface.h"

#include "product_management/InstalledProduct.h"

#include <algorithm>

namespace tolvan::user_library {

fundamentals::Optional<product_management::InstalledProduct>
PullerEnvironmentInterface::installedProduct(const fundamentals::ProductId& productId)
{
    auto products = installedProductsFiller()();
    const auto found = std::find_if(products.begin(), products.end(),
                                    [&productId](const auto& product) { return product.productId() == productId; });
    if (found == products.end()) {
        return {};
    }
    // The list is local and about to be destroyed, so the match is moved out instead of copied.
    return std::move(*found);
}

}  // namespace tolvan::user_library
