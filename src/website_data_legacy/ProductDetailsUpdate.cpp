#include "website_data_legacy/ProductDetailsUpdate.h"

#include "error_handling/TracedError.h"
#include "json/JsonSerializer.h"

#include <fmt/format.h>

namespace tolvan::website_data_legacy::internals {

std::string renderProductDetailsForPages(const ProductDetails& details)
{
    std::string text;
    if (!json::JsonSerializer::writeToBuffer(details.asJson(), text)) {
        // An empty text would break the whole message for every record in it.
        throw error_handling::TracedError(
            fmt::format("The product details of {} could not be rendered for the pages.", details.productId));
    }
    return text;
}

}  // namespace tolvan::website_data_legacy::internals
