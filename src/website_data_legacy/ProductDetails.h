#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ProductType.h"

#include <Poco/SharedPtr.h>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace Poco::Data {
class Row;
}

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::website_data_legacy {

// The store's cached description of one product in one language; its larger sections are kept as
// the JSON text the store gave. A plain value.
struct ProductDetails {
    // An empty record: type game, no section.
    ProductDetails(fundamentals::ProductId productId, fundamentals::language::Language language,
                   std::chrono::system_clock::time_point storedAt);
    // Reads one answer of the store, in its store shape (top-level "id", "title", "game_type",
    // "links", "images" and the sections) or its catalogue shape ("_embedded" and "_links", whose
    // sections are never read). The id is kept as the answer gives it. Throws
    // ProductDetailsParsingError naming the step that failed; the library's errors never leave.
    ProductDetails(const Poco::JSON::Object& answer, const fundamentals::language::Language& language,
                   std::chrono::system_clock::time_point storedAt);
    // Reads a row of the stored product details.
    ProductDetails(const fundamentals::ProductId& productId, const fundamentals::language::Language& language,
                   Poco::Data::Row& row);

    // The record as the pages read it: "id", "game_type", then each member that has a value, its
    // JSON text as a JSON value. Stored text that is no JSON is written as a string, so this never
    // fails on what was stored.
    Poco::SharedPtr<Poco::JSON::Object> asJson() const;
    // Whether title, links, images and every extended section are all without a value.
    bool empty() const;
    // Whether any extended section has a value (description, slug and the content system
    // compatibility are not extended sections).
    bool hasExtendedProperties() const;

    fundamentals::ProductId productId;
    fundamentals::language::Language language;
    std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> storedAt;
    fundamentals::ProductType productType = fundamentals::ProductType::Game;
    fundamentals::Optional<std::string> title;
    fundamentals::Optional<std::string> links;
    fundamentals::Optional<std::string> images;
    // The "languages" section: language code to language name.
    fundamentals::Optional<std::string> availableLanguages;
    fundamentals::Optional<std::string> downloads;
    fundamentals::Optional<std::string> dlcDownloads;
    fundamentals::Optional<std::string> description;
    fundamentals::Optional<std::string> relatedProducts;
    fundamentals::Optional<std::string> dlcs;
    fundamentals::Optional<std::string> screenshots;
    fundamentals::Optional<std::string> videos;
    fundamentals::Optional<std::string> changelog;
    fundamentals::Optional<std::string> inDevelopment;
    fundamentals::Optional<bool> isPreorder;
    fundamentals::Optional<std::string> releaseDate;
    fundamentals::Optional<std::string> slug;
    fundamentals::Optional<std::string> contentSystemCompatibility;
};

// The product details of the products in the language, one record per product, in the set's
// order: first those served from the main database's cache (with sections, or with a title, links
// or images at least when `allowLimitedDetails`), then the others, each downloaded from the store
// one after another. A product whose download or answer fails gets an empty record, which is never
// stored, so good cached details survive a failed download. The operation name labels the two
// short units of work on the database, neither held during a download. Blocks the calling worker
// thread; a single product's failure never throws.
std::deque<ProductDetails> getManyProductDetails(http::AuthenticatedRequestSender& sender,
                                                 const fundamentals::AbortSignal& abortSignal,
                                                 const std::set<fundamentals::ProductId>& productIds,
                                                 const fundamentals::language::Language& language,
                                                 bool allowLimitedDetails, const std::string& operationName);

// The languages the details offer, by name: the "languages" section is an object of code to name.
// Empty without that section or when it is no JSON object; a code that names no language is
// logged and skipped; the first entry of a name wins. A name that is no text throws the JSON
// library's error.
std::map<std::string, fundamentals::language::Language> productAvailableLanguages(const ProductDetails& details);

}  // namespace tolvan::website_data_legacy
