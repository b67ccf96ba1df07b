/*
 * Searches the JSON texts of a product details record, parsing the section it needs anew on each
 * call. Bad data is met in three ways: the id lists log and drop a broken element,
 * findObjectForExtras logs and answers null, and the goody checks and extractGoodyInfo throw. The
 * throwing ones compare an ExtrasId built from the owning product and the goody's id, so the id of
 * the product or DLC whose downloads are walked has to travel along. findObjectForExtras instead
 * picks the owner's part of the details first and then compares the goody id alone.
 */
#include "website_data_legacy/ProductDetailsTraversal.h"

#include "client_base/ExtrasId.h"
#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/internals/DetailsSections.h"
#include "website_data_legacy/internals/ProductDetailsTraversalInternals.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include <fmt/format.h>

#include <array>
#include <exception>

namespace tolvan::website_data_legacy::product_details_traversal {

namespace {

using client_base::ExtrasId;
using error_handling::TracedError;
using fundamentals::ProductId;
using service_library::Logger;
using website_data_legacy::internals::jsonValueText;
using website_data_legacy::internals::parseSectionArray;
using website_data_legacy::internals::parseSectionObject;

// findGoodyObject takes the first entry for the array with numbered ids, so another key moved to
// the front would have its ids read as numbers.
const std::array<std::string, 4> goodyArrayKeys = {"bonus_content", "installers", "language_packs", "patches"};

// The text of a caught error for a log line: the JSON library names its errors only in their
// display text.
std::string traversalErrorText(const std::exception& error)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) {
        return poco->displayText();
    }
    return error_handling::shortErrorMessage(error);
}

// The reason appended to a log line about a caught error.
std::string traversalErrorReason(const std::exception& error)
{
    // The leading space belongs to the result: findObjectForExtras and collectProductIds put it
    // straight after the full stop of their own text.
    return " Exception: " + traversalErrorText(error);
}

// Gives the plain decimal form, without sign or leading zeros, because ids are then compared as
// strings: 1207 becomes "1207".
std::string decimalId(std::string_view context, const Poco::JSON::Object& element, const std::string& key)
{
    return std::to_string(json::extractField<std::uint64_t, TracedError>(context, element, key));
}

std::string textId(std::string_view context, const Poco::JSON::Object& element)
{
    return json::extractField<std::string, TracedError>(context, element, "id");
}

// An integer id as its decimal number, any other id as its text.
std::string goodyIdText(std::string_view context, const Poco::JSON::Object& element)
{
    if (element.has("id")) {
        const Poco::Dynamic::Var id = element.get("id");
        // Poco counts a boolean as an integer, so it is ruled out here and goes to textId. The
        // number 42 gives "42"; a text such as "en1" is taken as it stands.
        if (id.isInteger() && !id.isBoolean()) {
            return decimalId(context, element, "id");
        }
    }
    return textId(context, element);
}

// Reads the ids of the array's objects, leaving out with a log line every element that has none.
std::vector<ProductId> collectProductIds(const Poco::JSON::Array& products, const std::string& failureLine)
{
    std::vector<ProductId> ids;
    for (unsigned index = 0; index < products.size(); ++index) {
        // The try sits inside the loop so that a broken element costs only itself. With the ids
        // 10, none and 30 the result is "10" and "30" plus one log line; order and duplicates are
        // kept.
        try {
            const Poco::JSON::Object::Ptr product = json::extractObject<TracedError>("product-id", products, index);
            ids.emplace_back(decimalId("product-id", *product, "id"));
        } catch (const std::exception& error) {
            Logger::Info("{}{}", failureLine, traversalErrorReason(error));
        }
    }
    return ids;
}

// An element that is no object and a DLC without "downloads" end in the same error. A normal
// return therefore proves that the element at `index` is an object, which dlcsContainGoody and
// extractGoodyInfo rely on when they dereference it right afterwards.
Poco::JSON::Object::Ptr downloadsOfDlc(const Poco::JSON::Array& dlcDownloads, unsigned index)
{
    const Poco::JSON::Object::Ptr dlc = dlcDownloads.getObject(index);
    Poco::JSON::Object::Ptr downloads = dlc.isNull() ? nullptr : dlc->getObject("downloads");
    if (downloads.isNull()) {
        throw TracedError("Failed to extract goody download DLC missing downloads.");
    }
    return downloads;
}

// Turns the null that parseSectionObject gives for unusable text into an error. An absent section
// would end the same way, so baseProductContainsGoody and extractGoodyInfo check
// `details.downloads` before they call this.
Poco::JSON::Object::Ptr requiredDownloads(const ProductDetails& details)
{
    Poco::JSON::Object::Ptr downloads = parseSectionObject(details.downloads);
    if (downloads.isNull()) {
        throw TracedError("Failed to extract goody download data.");
    }
    return downloads;
}

Poco::JSON::Array::Ptr requiredDlcDownloads(const ProductDetails& details)
{
    Poco::JSON::Array::Ptr dlcDownloads = parseSectionArray(details.dlcDownloads);
    if (dlcDownloads.isNull()) {
        throw TracedError("Failed to extract goody download DLC data.");
    }
    return dlcDownloads;
}

// `productId` must be the owner of `downloads`, the DLC's id for a DLC, as it is part of the
// comparison. The first hit ends the search: a goody in "installers" is found though "patches" is
// missing, while a missing "bonus_content" throws before "installers" is looked at.
bool downloadsContainGoody(const Poco::JSON::Object& downloads, const ProductId& productId, const ExtrasId& extrasId)
{
    for (const std::string& key : goodyArrayKeys) {
        if (internals::arrayContainsGoody(downloads, productId, extrasId, key)) {
            return true;
        }
    }
    return false;
}

// The object when its id is the goody's, else the first match inside it.
Poco::JSON::Object::Ptr matchOrSearch(const std::string& goodyId, const Poco::JSON::Object::Ptr& candidate)
{
    // The has() check keeps an object without an id from failing: converting the empty value would
    // throw and cut the search short. Through jsonValueText the number 42 and the text "42" match
    // alike.
    if (candidate->has("id") && jsonValueText(candidate->get("id")) == goodyId) {
        return candidate;
    }
    return internals::traverseObjectForExtras(goodyId, *candidate);
}

}  // namespace

namespace internals {

// Goes depth first through nested objects and arrays of objects, in recursion with matchOrSearch,
// which tests an object before its contents. The id of `object` itself is not compared, so a DLC
// entry passed in by findObjectForExtras cannot be taken for an extra with the same number.
Poco::JSON::Object::Ptr traverseObjectForExtras(const std::string& goodyId, const Poco::JSON::Object& object)
{
    // Each level of the recursion catches its own errors, so a failure gives up the rest of that
    // object while the level above goes on with the next one. If the first installer has
    // "files":[3], the search ends inside that installer with a warning, and the second installer
    // is still tried.
    try {
        for (const auto& [key, value] : object) {
            if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
                const auto& elements = value.extract<Poco::JSON::Array::Ptr>();
                for (unsigned index = 0; !elements.isNull() && index < elements->size(); ++index) {
                    if (elements->isNull(index)) {
                        continue;
                    }
                    const Poco::JSON::Object::Ptr element = elements->getObject(index);
                    if (element.isNull()) {
                        throw TracedError(fmt::format("An element of '{}' is not an object.", key));
                    }
                    if (Poco::JSON::Object::Ptr found = matchOrSearch(goodyId, element); !found.isNull()) {
                        return found;
                    }
                }
            } else if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
                const auto& member = value.extract<Poco::JSON::Object::Ptr>();
                if (!member.isNull()) {
                    if (Poco::JSON::Object::Ptr found = matchOrSearch(goodyId, member); !found.isNull()) {
                        return found;
                    }
                }
            }
        }
    } catch (const std::exception& error) {
        Logger::Warning("Could not traverse product details for id: '{}'. {}", goodyId, traversalErrorText(error));
    }
    return nullptr;
}

// Reads each id by its own JSON type through goodyIdText, whichever array it is in. Elements after
// the match are not looked at, so a malformed one matters only when it comes before the match.
bool arrayContainsGoody(const Poco::JSON::Object& downloads, const ProductId& productId, const ExtrasId& extrasId,
                        const std::string& key)
{
    const Poco::JSON::Array::Ptr goodies = json::extractArray<TracedError>("goody-list", downloads, key);
    for (unsigned index = 0; index < goodies->size(); ++index) {
        const Poco::JSON::Object::Ptr goody = json::extractObject<TracedError>("goody-list", *goodies, index);
        if (ExtrasId(productId, goodyIdText("goody-id", *goody)) == extrasId) {
            return true;
        }
    }
    return false;
}

Poco::JSON::Object::Ptr findGoodyObject(const ProductId& productId, const ExtrasId& extrasId,
                                        const Poco::JSON::Object& downloads)
{
    for (const std::string& key : goodyArrayKeys) {
        // getArray() gives null for a missing key and for a value that is no array; both are
        // skipped, where arrayContainsGoody insists on the array.
        const Poco::JSON::Array::Ptr goodies = downloads.getArray(key);
        if (goodies.isNull()) {
            continue;
        }
        // Bonus content is always numbered; the other goodies may carry any text as id.
        const bool numbered = key == goodyArrayKeys.front();
        const std::string context = numbered ? "bonus-id" : key;
        for (unsigned index = 0; index < goodies->size(); ++index) {
            const Poco::JSON::Object::Ptr goody = json::extractObject<TracedError>(context, *goodies, index);
            const std::string goodyId = numbered ? decimalId(context, *goody, "id") : textId(context, *goody);
            if (ExtrasId(productId, goodyId) == extrasId) {
                return goody;
            }
        }
    }
    return nullptr;
}

}  // namespace internals

std::vector<ProductId> findDlCs(const ProductDetails& details)
{
    if (!details.dlcs) {
        Logger::Debug("Product details for productId {} does not contain \"dlcs\" object. ", details.productId);
        return {};
    }
    // parseSectionObject refuses text that does not begin with '{', so a section "[]" simply means
    // no DLCs.
    const Poco::JSON::Object::Ptr dlcs = parseSectionObject(details.dlcs);
    if (dlcs.isNull() || !dlcs->has("products")) {
        Logger::Debug("Product details for productId {} does not contain \"products\" object.", details.productId);
        return {};
    }
    const Poco::JSON::Array::Ptr products = json::extractArray<TracedError>("dlc-list", *dlcs, "products");
    return collectProductIds(*products,
                             fmt::format("An exception occurred while getting DLC list for {}.", details.productId));
}

std::vector<ProductId> relatedProducts(const ProductDetails& details)
{
    if (!details.relatedProducts) {
        Logger::Debug("Product details for productId {} does not contain \"related_products\" object. ",
                      details.productId);
        return {};
    }
    const Poco::JSON::Array::Ptr related = parseSectionArray(details.relatedProducts);
    if (related.isNull()) {
        Logger::Warning(
            "An exception occurred while checking related product list for {}. Exception: the section is not a "
            "JSON array.",
            details.productId);
        return {};
    }
    return collectProductIds(*related, fmt::format("An exception occurred while checking related product "
                                                   "ownership for {}.",
                                                   details.productId));
}

Poco::SharedPtr<Poco::JSON::Object> findObjectForExtras(const ProductDetails& details, const ProductId& baseProductId,
                                                        const ProductId& productId, const ExtrasId& extrasId)
{
    try {
        if (productId == baseProductId) {
            const Poco::JSON::Object::Ptr downloads = parseSectionObject(details.downloads);
            if (downloads.isNull()) {
                Logger::Warning("Could not traverse product details for id: '{}', extras id: '{}': details have no "
                                "'downloads' field.",
                                baseProductId, extrasId.goodyId());
                return nullptr;
            }
            return internals::traverseObjectForExtras(extrasId.goodyId(), *downloads);
        }
        const Poco::JSON::Array::Ptr dlcDownloads = parseSectionArray(details.dlcDownloads);
        if (dlcDownloads.isNull()) {
            Logger::Warning("Can't find dlc extra object {}/{} in product details for {} - dlcDownloads_ is empty",
                            productId, extrasId, details.productId);
            return nullptr;
        }
        for (unsigned index = 0; index < dlcDownloads->size(); ++index) {
            const Poco::JSON::Object::Ptr dlc = json::extractObject<TracedError>("dlcId", *dlcDownloads, index);
            // Ids given as number or as text both match. An entry met on the way without an "id"
            // has an empty value here, whose conversion throws and ends the search with the
            // warning below.
            if (jsonValueText(dlc->get("id")) == productId.str()) {
                // The whole DLC entry is searched, not just its "downloads", and the answer is
                // final even when null: later entries are not tried.
                return internals::traverseObjectForExtras(extrasId.goodyId(), *dlc);
            }
        }
        return nullptr;
    } catch (const std::exception& error) {
        Logger::Warning("Could not traverse product details for id: '{}', extras id: '{}'.{}", productId,
                        extrasId.goodyId(), traversalErrorReason(error));
        return nullptr;
    }
}

bool baseProductContainsGoody(const ProductDetails& details, const ExtrasId& extrasId)
{
    if (!details.downloads) {
        return false;
    }
    // The temporary pointer keeps the parsed tree alive until the call is over.
    return downloadsContainGoody(*requiredDownloads(details), details.productId, extrasId);
}

bool dlcsContainGoody(const ProductDetails& details, const ExtrasId& extrasId)
{
    if (!details.dlcDownloads) {
        return false;
    }
    const Poco::JSON::Array::Ptr dlcDownloads = requiredDlcDownloads(details);
    for (unsigned index = 0; index < dlcDownloads->size(); ++index) {
        const Poco::JSON::Object::Ptr downloads = downloadsOfDlc(*dlcDownloads, index);
        const ProductId dlcId(textId("dlcId", *dlcDownloads->getObject(index)));
        if (downloadsContainGoody(*downloads, dlcId, extrasId)) {
            return true;
        }
    }
    return false;
}

GoodyInfo extractGoodyInfo(const ProductDetails& details, const ExtrasId& extrasId)
{
    if (!details.downloads) {
        throw TracedError("Cannot find goody download data when it's missing.");
    }
    GoodyInfo info;
    // The shared pointer keeps the goody alive after the temporary tree around it is released.
    Poco::JSON::Object::Ptr goody =
        internals::findGoodyObject(details.productId, extrasId, *requiredDownloads(details));
    if (goody.isNull() && details.dlcDownloads) {
        const Poco::JSON::Array::Ptr dlcDownloads = requiredDlcDownloads(details);
        // Testing `goody` in the loop condition stops at the first DLC that holds it, so a
        // malformed later DLC does no harm.
        for (unsigned index = 0; goody.isNull() && index < dlcDownloads->size(); ++index) {
            const Poco::JSON::Object::Ptr downloads = downloadsOfDlc(*dlcDownloads, index);
            const ProductId dlcId(textId("dlcId", *dlcDownloads->getObject(index)));
            goody = internals::findGoodyObject(dlcId, extrasId, *downloads);
            if (!goody.isNull()) {
                info.dlcProductId = dlcId;
            }
        }
    }
    if (goody.isNull()) {
        throw TracedError(
            fmt::format("Failed to find the goody for product '{}' - '{}'.", details.productId, extrasId));
    }
    info.name = json::extractField<std::string, TracedError>("goody-name", *goody, "name");
    const Poco::JSON::Array::Ptr files = json::extractArray<TracedError>("goody-files", *goody, "files");
    // A "type" member decides how the file ids are read: with it, {"id":7} gives "7" through
    // decimalId; without it, the id goes through textId.
    const bool numberedFiles = goody->has("type");
    const std::string fileContext = numberedFiles ? "files-int-id" : "files-str-id";
    for (unsigned index = 0; index < files->size(); ++index) {
        const Poco::JSON::Object::Ptr file = json::extractObject<TracedError>(fileContext, *files, index);
        info.fileIds.push_back(numberedFiles ? decimalId(fileContext, *file, "id") : textId(fileContext, *file));
    }
    info.totalSize = json::extractOptionalField<std::uint64_t, TracedError>("goody-size", *goody, "total_size");
    return info;
}

}  // namespace tolvan::website_data_legacy::product_details_traversal
