#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <Poco/SharedPtr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Poco::JSON {
class Object;
}

namespace tolvan::client_base {
class ExtrasId;
}

namespace tolvan::website_data_legacy {
struct ProductDetails;
}

// Searches through the sections of product details, which the store gives as JSON text: a
// product's DLCs, its related products and its extras (goodies). Goodies sit in the "downloads" of
// the product and of each of its "expanded_dlcs", in the arrays "bonus_content", "installers",
// "language_packs" and "patches", searched in that order. Ids are compared as decimal text, and
// numeric ids are read as unsigned 64-bit numbers. Stateless; any thread.
namespace tolvan::website_data_legacy::product_details_traversal {

// What the extras download needs to know of one goody.
struct GoodyInfo {
    std::string name;
    // The ids of the goody's files, in the order of its "files".
    std::vector<std::string> fileIds;
    fundamentals::Optional<std::uint64_t> totalSize;
    // The DLC whose downloads hold the goody; none when the base product's downloads hold it.
    fundamentals::Optional<fundamentals::ProductId> dlcProductId;
};

// The ids of the "products" of the "dlcs" section, in order. An element without a usable id is
// logged and left out; a "products" that is no array throws TracedError.
std::vector<fundamentals::ProductId> findDlCs(const ProductDetails& details);

// The ids of the "related_products" section, in order. Never throws: an element without a usable
// id is logged and left out, a section that is no array is logged and gives no ids.
std::vector<fundamentals::ProductId> relatedProducts(const ProductDetails& details);

// The JSON object of an extra of the base product's details: `productId` is the product the extra
// belongs to, the base product or one of its DLCs. Null, with a warning for malformed JSON, when
// it is not there. Never throws.
Poco::SharedPtr<Poco::JSON::Object> findObjectForExtras(const ProductDetails& details,
                                                        const fundamentals::ProductId& baseProductId,
                                                        const fundamentals::ProductId& productId,
                                                        const client_base::ExtrasId& extrasId);

// Whether the product's own downloads hold the goody; false without downloads. All four goody
// arrays must be present up to the match. Throws TracedError for malformed downloads.
bool baseProductContainsGoody(const ProductDetails& details, const client_base::ExtrasId& extrasId);

// Whether the downloads of one of the product's DLCs hold the goody; false without DLC downloads.
// Throws TracedError for malformed DLC downloads.
bool dlcsContainGoody(const ProductDetails& details, const client_base::ExtrasId& extrasId);

// The goody's name, files and size, found in the product's downloads or else in those of its
// DLCs (missing goody arrays are skipped). Throws TracedError when the goody is not there or its
// JSON is malformed.
GoodyInfo extractGoodyInfo(const ProductDetails& details, const client_base::ExtrasId& extrasId);

}  // namespace tolvan::website_data_legacy::product_details_traversal
