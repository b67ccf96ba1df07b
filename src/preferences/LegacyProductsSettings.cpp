/*
 * Looks up one product's automatic update flag in the old JSON file, taking it as text or number,
 * and falls back to true.
 */
#include "preferences/LegacyProductsSettings.h"

#include "fundamentals/Constants.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/ProductId.h"
#include "preferences/internals/LegacyJson.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>

namespace tolvan::preferences::legacy {
bool autoUpdateEnabledForProduct(const fundamentals::ProductId& productId)
{
    const std::string path =
        fundamentals::path_algorithms::appendPath(fundamentals::constants::rootPath, "ProductsSettings.json");
    const auto products = internals::readLegacyJsonObject(path);
    if (products.isNull()) {
        return true;
    }
    try {
        // getObject gives null for a missing product and also for an entry that is no object.
        const auto product = products->getObject(productId.str());
        if (product.isNull() || !product->has("autoUpdate")) {
            return true;
        }
        const Poco::Dynamic::Var value = product->get("autoUpdate");
        if (value.isString()) {
            return internals::legacyLeadingInteger(value.convert<std::string>()) == 1;
        }
        // The cast cuts toward zero, so 1.9 counts as 1 and 0.9 as 0. Booleans are kept out and
        // reach the final return.
        if (value.isNumeric() && !value.isBoolean()) {
            return static_cast<long long>(value.convert<double>()) == 1;
        }
        return true;
    } catch (const Poco::Exception&) {
        return true;
    }
}

}  // namespace tolvan::preferences::legacy
