/*
 * Translates between the store's JSON answers and the product record. On the way in, the
 * constructor runs one reader per field, and each reader copes with both answer shapes: it looks
 * for the top-level key first or checks for the catalogue marker. Id, type, title, links and
 * images are required and fail the whole construction, while the other sections may be absent.
 * Larger sections are kept as text, and on the way out asJson() parses that text again, so the
 * keys used in both directions have to agree.
 */
#include "website_data_legacy/ProductDetails.h"

#include "fundamentals/EnumTraits.h"
#include "fundamentals/StringAlgorithms.h"
#include "website_data_legacy/ProductDetailsParsingError.h"
#include "website_data_legacy/internals/DetailsSections.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <exception>
#include <sstream>
#include <string>
#include <utility>

namespace tolvan::website_data_legacy {

namespace {

using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::ProductType;
using internals::jsonValueText;

const std::string catalogueShapeKey = "_embedded";

// Runs one step of reading an answer: whatever the JSON library throws becomes the step's
// ProductDetailsParsingError, so a caller sees one error type and no half-built record.
template <typename Step>
auto detailsParsingStep(const std::string& message, const ProductId& productId, Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const ProductDetailsParsingError&) {
        // An error that already names its step passes through unchanged; the handler below would
        // otherwise wrap it again under a second message.
        throw;
    } catch (const std::exception& error) {
        throw ProductDetailsParsingError(message, error, productId);
    }
}

// The library's getObject gives a null pointer for a missing key and for a value of another type.
// Turning that into an exception lets callers dereference the result directly, as in the chained
// calls below.
Poco::JSON::Object::Ptr detailsRequiredObject(const Poco::JSON::Object& parent, const std::string& key)
{
    Poco::JSON::Object::Ptr member = parent.getObject(key);
    if (member.isNull()) {
        throw Poco::JSON::JSONException(fmt::format("'{}' is not an object or is missing", key));
    }
    return member;
}

// The array counterpart: callers can ask for size() at once, without a null test.
Poco::JSON::Array::Ptr detailsRequiredArray(const Poco::JSON::Object& parent, const std::string& key)
{
    Poco::JSON::Array::Ptr member = parent.getArray(key);
    if (member.isNull()) {
        throw Poco::JSON::JSONException(fmt::format("'{}' is not an array or is missing", key));
    }
    return member;
}

// The presence of the key alone decides, whatever its value. A value that is no object shows up
// later, when catalogueProduct() requires it.
bool isCatalogueShape(const Poco::JSON::Object& answer)
{
    return answer.has(catalogueShapeKey);
}

// Follows answer, "_embedded", "product". Id, title and the logo images of the catalogue shape are
// found below this object.
Poco::JSON::Object::Ptr catalogueProduct(const Poco::JSON::Object& answer)
{
    return detailsRequiredObject(*detailsRequiredObject(answer, catalogueShapeKey), "product");
}

std::string readDetailsProductId(const Poco::JSON::Object& answer)
{
    // The error carries the empty id because this runs while productId itself is still being
    // initialised.
    return detailsParsingStep("Failed extracting id from product details object", ProductId::Empty, [&] {
        if (answer.has("id")) {
            return jsonValueText(answer.get("id"));
        }
        return jsonValueText(catalogueProduct(answer)->get("id"));
    });
}

ProductType readDetailsProductType(const Poco::JSON::Object& answer, const ProductId& productId)
{
    return detailsParsingStep("Failed loading product type from product details object.", productId, [&] {
        if (answer.has("game_type")) {
            return fundamentals::toProductType(jsonValueText(answer.get("game_type")));
        }
        const Poco::JSON::Object::Ptr links = detailsRequiredObject(answer, "_links");
        // The order of the tests matters. A product with entries in both "requiresGames" and
        // "includesGames" is a DLC; with an empty "requiresGames" and one entry in "includesGames"
        // it is a pack; with neither it is a game. An empty array counts the same as a missing
        // one.
        if (links->has("requiresGames") && detailsRequiredArray(*links, "requiresGames")->size() > 0) {
            return ProductType::Dlc;
        }
        if (!links->has("includesGames")) {
            return ProductType::Game;
        }
        return detailsRequiredArray(*links, "includesGames")->size() > 0 ? ProductType::Pack : ProductType::Game;
    });
}

std::string readDetailsTitle(const Poco::JSON::Object& answer, const ProductId& productId)
{
    return detailsParsingStep("Failed loading title from product details object.", productId, [&] {
        if (answer.has("title")) {
            return jsonValueText(answer.get("title"));
        }
        return jsonValueText(catalogueProduct(answer)->get("title"));
    });
}

std::string readDetailsLinks(const Poco::JSON::Object& answer, const ProductId& productId)
{
    return detailsParsingStep("Failed loading links from product details object.", productId, [&] {
        // The store's key is tried first, so "links" wins if an answer has both. With neither key
        // the step fails, as links are required.
        for (const char* key : {"links", "_links"}) {
            if (answer.has(key)) {
                return jsonValueText(answer.get(key));
            }
        }
        throw Poco::JSON::JSONException("neither 'links' nor '_links' is present");
    });
}

// The text of an image value; null, and what has no text, read as empty.
std::string imageValueText(const Poco::Dynamic::Var& value)
{
    // Catching here keeps one odd image value from failing the whole images step. The caller sees
    // an empty text and leaves that member as it was.
    try {
        return jsonValueText(value);
    } catch (const std::exception&) {
        return {};
    }
}

// Addresses written without a scheme, or with plain http, are read over https; local files and
// other schemes are left as they are.
void fixImageUrlsMissingProtocol(Poco::JSON::Object& images)
{
    using fundamentals::string_algorithms::startsWith;
    // getNames() returns its own list of names, so setting members inside the loop does not
    // disturb the iteration.
    for (const std::string& key : images.getNames()) {
        std::string text = imageValueText(images.get(key));
        // The "https" test has to come before the "http" one: an https address also starts with
        // "http" and would otherwise become "httpss".
        if (text.empty() || startsWith(text, "https") || startsWith(text, "file")) {
            continue;
        }
        if (startsWith(text, "http")) {
            // Only a lower-case scheme is raised; "http" further on in the address is no scheme.
            if (text.compare(0, 4, "http") == 0) {
                text.insert(4, "s");
            }
        } else if (startsWith(text, "//")) {
            text.insert(0, "https:");
        }
        images.set(key, text);
    }
}

// The sidebar icons are named after the icon's file: the suffix goes before the extension of the
// address's last segment. Without an extension there is no sidebar icon.
void addSidebarIcons(Poco::JSON::Object& images, const std::string& iconAddress)
{
    const std::size_t lastSlash = iconAddress.rfind('/');
    const std::size_t segmentStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    const std::size_t extension = iconAddress.rfind('.');
    // The second test guards against a dot that belongs to the host or a folder. In
    // "//host.example/icon" the last dot lies before the last slash, so it is not taken for an
    // extension.
    if (extension == std::string::npos || extension < segmentStart) {
        return;
    }
    const std::string stem = iconAddress.substr(0, extension);
    const std::string suffix = iconAddress.substr(extension);
    // For "//host/icon.png" the stem is "//host/icon" and the suffix ".png", which gives
    // "//host/icon_sbicon.png" and "//host/icon_sbicon_2x.png".
    images.set("sidebarIcon", stem + "_sbicon" + suffix);
    images.set("sidebarIcon2x", stem + "_sbicon_2x" + suffix);
}

// Builds an images object with the store shape's kind of flat members out of two different
// "_links" objects: the answer's own for background and icon, and the embedded product's for the
// logo. Both objects must exist, but each image in them may be missing.
Poco::JSON::Object::Ptr catalogueImages(const Poco::JSON::Object& answer)
{
    Poco::JSON::Object::Ptr images = new Poco::JSON::Object();
    const Poco::JSON::Object::Ptr links = detailsRequiredObject(answer, "_links");
    if (links->has("backgroundImage")) {
        images->set("background", jsonValueText(detailsRequiredObject(*links, "backgroundImage")->get("href")));
    }
    if (links->has("icon")) {
        const std::string iconAddress = jsonValueText(detailsRequiredObject(*links, "icon")->get("href"));
        images->set("icon", iconAddress);
        // The icon's address may still lack a scheme at this point. The sidebar addresses derived
        // from it are completed later, because loadImages() corrects all members after this
        // function returns.
        addSidebarIcons(*images, iconAddress);
    }
    const Poco::JSON::Object::Ptr productLinks = detailsRequiredObject(*catalogueProduct(answer), "_links");
    if (productLinks->has("image")) {
        const std::string logoTemplate = jsonValueText(detailsRequiredObject(*productLinks, "image")->get("href"));
        std::string logo = logoTemplate;
        fundamentals::string_algorithms::replace(logo, "{formatter}", "tnv_logo");
        // Starts again from the template, since the first copy no longer has its placeholder.
        // "//host/a_{formatter}.png" gives "//host/a_tnv_logo.png" and "//host/a_tnv_logo_2x.png".
        std::string logo2x = logoTemplate;
        fundamentals::string_algorithms::replace(logo2x, "{formatter}", "tnv_logo_2x");
        images->set("logo", logo);
        images->set("logo2x", logo2x);
    }
    return images;
}

std::string loadImages(const Poco::JSON::Object& answer, const ProductId& productId)
{
    return detailsParsingStep("Failed loading images from product details object.", productId, [&] {
        // The store's "images" object is copied because the address correction below changes it in
        // place, and the caller's answer must stay as it is. A catalogue answer without any image
        // still yields "{}", which is a value, so the record does not count as empty.
        Poco::JSON::Object::Ptr images =
            isCatalogueShape(answer)
                ? catalogueImages(answer)
                : Poco::JSON::Object::Ptr(new Poco::JSON::Object(*detailsRequiredObject(answer, "images")));
        fixImageUrlsMissingProtocol(*images);
        std::ostringstream text;
        images->stringify(text);
        return text.str();
    });
}

std::string sectionFailureMessage(const std::string& key)
{
    return "Failed loading " + key + " from product details object.";
}

Optional<std::string> loadExtendedJsonField(const Poco::JSON::Object& answer, const std::string& key,
                                            const ProductId& productId)
{
    // A null section is treated like a missing one and leaves the field without a value. A section
    // that is present but cannot be turned into text is an error and stops the construction.
    if (isCatalogueShape(answer) || !answer.has(key) || answer.isNull(key)) {
        return fundamentals::nullOpt;
    }
    return detailsParsingStep(sectionFailureMessage(key), productId,
                              [&] { return Optional<std::string>(jsonValueText(answer.get(key))); });
}

Optional<bool> loadPreorder(const Poco::JSON::Object& answer, const ProductId& productId)
{
    const std::string key = "is_pre_order";
    if (isCatalogueShape(answer) || !answer.has(key) || answer.isNull(key)) {
        return fundamentals::nullOpt;
    }
    // convert<bool>() also takes values of other types, so a number 1 reads as true. No value at
    // all stays distinct from false, which hasExtendedProperties() and asJson() both rely on.
    return detailsParsingStep(sectionFailureMessage(key), productId,
                              [&] { return Optional<bool>(answer.get(key).convert<bool>()); });
}

// Stored JSON text goes back in as JSON; anything that does not parse goes in as the string it is.
void addToJsonIfSpecified(Poco::JSON::Object& object, const std::string& key, const Optional<std::string>& text)
{
    if (!text) {
        return;
    }
    // The object form is tried first, then the array form. Text such as {"a":1} goes in as an
    // object, [1,2] as an array, and a plain title as a string.
    if (Poco::JSON::Object::Ptr parsed = internals::parseSectionObject(text); !parsed.isNull()) {
        object.set(key, parsed);
    } else if (Poco::JSON::Array::Ptr parsedArray = internals::parseSectionArray(text); !parsedArray.isNull()) {
        object.set(key, parsedArray);
    } else {
        object.set(key, *text);
    }
}

}  // namespace

// productId is initialised before the body runs, because all the later steps put it into their
// errors. If any step throws, the constructor does not complete and the caller gets no record.
ProductDetails::ProductDetails(const Poco::JSON::Object& answer, const fundamentals::language::Language& language_,
                               std::chrono::system_clock::time_point storedAt_)
    : productId(readDetailsProductId(answer)), language(language_),
      storedAt(std::chrono::time_point_cast<std::chrono::microseconds>(storedAt_))
{
    productType = readDetailsProductType(answer, productId);
    title = readDetailsTitle(answer, productId);
    links = readDetailsLinks(answer, productId);
    images = loadImages(answer, productId);
    availableLanguages = loadExtendedJsonField(answer, "languages", productId);
    downloads = loadExtendedJsonField(answer, "downloads", productId);
    // The member and key names differ here: dlcDownloads comes from "expanded_dlcs", while the
    // separate "dlcs" section fills the member dlcs.
    dlcDownloads = loadExtendedJsonField(answer, "expanded_dlcs", productId);
    description = loadExtendedJsonField(answer, "description", productId);
    relatedProducts = loadExtendedJsonField(answer, "related_products", productId);
    dlcs = loadExtendedJsonField(answer, "dlcs", productId);
    screenshots = loadExtendedJsonField(answer, "screenshots", productId);
    videos = loadExtendedJsonField(answer, "videos", productId);
    changelog = loadExtendedJsonField(answer, "changelog", productId);
    inDevelopment = loadExtendedJsonField(answer, "in_development", productId);
    isPreorder = loadPreorder(answer, productId);
    releaseDate = loadExtendedJsonField(answer, "release_date", productId);
    slug = loadExtendedJsonField(answer, "slug", productId);
    contentSystemCompatibility = loadExtendedJsonField(answer, "content_system_compatibility", productId);
}

// Writes the store shape whichever shape was read: links taken from "_links" come out as "links",
// and a type worked out from the catalogue's links comes out as "game_type". The language and
// storedAt are not written.
Poco::SharedPtr<Poco::JSON::Object> ProductDetails::asJson() const
{
    // The pages read the members in this order.
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    object->set("id", productId.str());
    object->set("game_type", fundamentals::enum_traits::EnumTraits<ProductType>::toValueName(productType));
    addToJsonIfSpecified(*object, "title", title);
    addToJsonIfSpecified(*object, "links", links);
    addToJsonIfSpecified(*object, "images", images);
    addToJsonIfSpecified(*object, "languages", availableLanguages);
    addToJsonIfSpecified(*object, "downloads", downloads);
    addToJsonIfSpecified(*object, "expanded_dlcs", dlcDownloads);
    addToJsonIfSpecified(*object, "related_products", relatedProducts);
    addToJsonIfSpecified(*object, "dlcs", dlcs);
    addToJsonIfSpecified(*object, "screenshots", screenshots);
    addToJsonIfSpecified(*object, "videos", videos);
    addToJsonIfSpecified(*object, "description", description);
    addToJsonIfSpecified(*object, "changelog", changelog);
    addToJsonIfSpecified(*object, "in_development", inDevelopment);
    // Tests for presence, so a stored false is written as false and the key is left out just when
    // nothing is known.
    if (isPreorder) {
        object->set("is_pre_order", *isPreorder);
    }
    addToJsonIfSpecified(*object, "release_date", releaseDate);
    addToJsonIfSpecified(*object, "slug", slug);
    addToJsonIfSpecified(*object, "content_system_compatibility", contentSystemCompatibility);
    return object;
}

}  // namespace tolvan::website_data_legacy
