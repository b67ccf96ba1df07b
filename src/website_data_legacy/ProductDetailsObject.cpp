#include "error_handling/TracedError.h"
#include "fundamentals/ProductType.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <sstream>

namespace tolvan::website_data_legacy {
namespace {

// A section as the JSON text the store gave; empty when the object lacks it.
fundamentals::Optional<std::string> detailsSectionText(const Poco::JSON::Object& object, const std::string& key)
{
    if (!object.has(key) || object.isNull(key)) {
        return fundamentals::nullOpt;
    }
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(object.get(key), text);
    return text.str();
}

fundamentals::ProductId detailsProductId(const Poco::JSON::Object& object)
{
    try {
        return fundamentals::ProductId(object.get("id").convert<std::string>());
    } catch (const std::exception& error) {
        throw error_handling::TracedError("Failed extracting id from product details object", error);
    }
}

}  // namespace

ProductDetails::ProductDetails(const Poco::JSON::Object& object, fundamentals::language::Language language_,
                               std::chrono::system_clock::time_point storedAt_)
    : ProductDetails(detailsProductId(object), language_, storedAt_)
{
    try {
        title = object.get("title").convert<std::string>();
    } catch (const std::exception& error) {
        throw error_handling::TracedError("Failed loading title from product details object.", error);
    }
    links = detailsSectionText(object, "links");
    if (!links.hasValue()) {
        throw error_handling::TracedError("Failed loading links from product details object.");
    }
    images = detailsSectionText(object, "images");
    downloads = detailsSectionText(object, "downloads");
    contentSystemCompatibility = detailsSectionText(object, "content_system_compatibility");
    if (object.has("game_type") && !object.isNull("game_type")) {
        productType = fundamentals::toProductType(object.get("game_type").convert<std::string>());
    }
}

}  // namespace tolvan::website_data_legacy
