#pragma once

#include "fundamentals/ProductId.h"

#include <Poco/JSON/Object.h>

#include <string>

namespace tolvan::client_base {
class ExtrasId;
}

namespace tolvan::website_data_legacy::product_details_traversal::internals {

// Depth first, members in key order: the first object, in an array or as a member, whose "id"
// text is the goody id. An object whose search meets malformed JSON (an array element that is no
// object, an id without text) is logged and gives null; the search around it goes on.
Poco::JSON::Object::Ptr traverseObjectForExtras(const std::string& goodyId, const Poco::JSON::Object& object);

// Whether the array `key` of the downloads holds an element whose id, taken as the product's goody,
// is the extra. Throws TracedError when the array is missing or an element is malformed.
bool arrayContainsGoody(const Poco::JSON::Object& downloads, const fundamentals::ProductId& productId,
                        const client_base::ExtrasId& extrasId, const std::string& key);

// The element of the downloads that is the extra, taken as the product's goody; null when none is.
// Goody arrays that are missing are skipped. Throws TracedError for a malformed element.
Poco::JSON::Object::Ptr findGoodyObject(const fundamentals::ProductId& productId, const client_base::ExtrasId& extrasId,
                                        const Poco::JSON::Object& downloads);

}  // namespace tolvan::website_data_legacy::product_details_traversal::internals
