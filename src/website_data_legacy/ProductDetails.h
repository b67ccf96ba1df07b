#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/ProductType.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace Poco::JSON {
class Object;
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
    // The details read from a product-details object; TracedError when "id", "title" or "links" is
    // missing.
    ProductDetails(const Poco::JSON::Object& object, fundamentals::language::Language language,
                   std::chrono::system_clock::time_point storedAt);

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

// The product details of the products in the language, one record per product it can give; the
// operation name labels its work. Until the store's product service is read here, the answer is
// the one set for testing, and none otherwise. Blocks the calling worker thread.
std::deque<ProductDetails> getManyProductDetails(http::AuthenticatedRequestSender& sender,
                                                 const fundamentals::AbortSignal& abortSignal,
                                                 const std::set<fundamentals::ProductId>& productIds,
                                                 const fundamentals::language::Language& language,
                                                 bool allowLimitedDetails, const std::string& operationName);

using ManyProductDetailsAnswer = std::function<std::deque<ProductDetails>(
    const std::set<fundamentals::ProductId>& productIds, const fundamentals::language::Language& language,
    bool allowLimitedDetails, const std::string& operationName)>;
// Replaces the answer of getManyProductDetails; an empty function restores "none".
void setManyProductDetailsAnswerForTesting(ManyProductDetailsAnswer answer);

// The languages the details offer, by name: the "languages" section is an object of code to name.
// Empty without that section or when it is no JSON object; a code that names no language is
// logged and skipped; the first entry of a name wins. A name that is no text throws the JSON
// library's error.
std::map<std::string, fundamentals::language::Language> productAvailableLanguages(const ProductDetails& details);

}  // namespace tolvan::website_data_legacy
