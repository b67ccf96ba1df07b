/*
 * Fetches store listings for a bounded set of products and turns each JSON item into product
 * details with an optional review score. CatalogApi::catalog checks the product count, builds one
 * request as a template and hands the inherited pagination helper two callbacks: one makes the
 * request of a page, the other reads an item into the shared result map. Item reading is split
 * into small helpers that fill one ProductDetails. Optional fields that are absent, and unknown
 * language codes, systems or states, are tolerated, while an item without an id is not.
 */
#include "website_data/CatalogApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Join.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/Object.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvan::website_data {

using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::language::Language;
using service_library::Logger;

namespace {

constexpr const char* catalogContext = "CatalogData";

// Adds at most one language, the one the service picked for the user. A missing object, a missing
// code or a code that Language does not know leaves the localizations untouched, without a log
// entry.
void readCatalogLocalization(const json::Object& item, ProductDetails& details)
{
    const auto preferred = item.get<Optional<json::Object>>("userPreferredLanguage", catalogContext);
    if (!preferred.hasValue()) {
        return;
    }
    const std::string context = fmt::format("{}/{}", catalogContext, "userPreferredLanguage");
    const auto code = preferred->get<Optional<std::string>>("code", context);
    if (!code.hasValue()) {
        return;
    }
    const auto language = Language::tryFromCode(*code);
    if (!language.hasValue()) {
        return;
    }
    // The subscript creates the entry before the flags are read, so a language with both flags
    // false stays in the map with an empty set of scopes.
    std::set<std::string>& scopes = details.localizations[*language];
    // An absent flag counts as true. For example, inAudio false with no inText gives only "text",
    // and a bare code gives both scopes.
    if (preferred->get<Optional<bool>>("inAudio", context).valueOr(true)) {
        scopes.insert("audio");
    }
    if (preferred->get<Optional<bool>>("inText", context).valueOr(true)) {
        scopes.insert("text");
    }
}

// Appends in the order of the service and does not filter repeated slugs. An unknown slug costs
// only itself: the item is still listed with its other systems.
void readCatalogSystems(const json::Object& item, ProductDetails& details)
{
    const auto systems = item.get<Optional<json::Array<std::string>>>("operatingSystems", catalogContext);
    if (!systems.hasValue()) {
        return;
    }
    for (const std::string slug : *systems) {
        if (slug == "linux") {
            details.supportedOperatingSystems.push_back({fundamentals::OsCompatibility::Linux, fundamentals::nullOpt});
        } else if (slug == "osx") {
            details.supportedOperatingSystems.push_back({fundamentals::OsCompatibility::MacOs, fundamentals::nullOpt});
        } else if (slug == "windows") {
            details.supportedOperatingSystems.push_back(
                {fundamentals::OsCompatibility::Windows, fundamentals::nullOpt});
        } else {
            Logger::Warning("Unrecognized OS slug: '{}'. Skipping.", slug);
        }
    }
}

// A missing state silently becomes Default, while an unknown text also leaves a warning, so new
// states of the service show up in the log without failing the item.
StoreProductState catalogState(const json::Object& item)
{
    const auto state = item.get<Optional<std::string>>("productState", catalogContext);
    if (!state.hasValue()) {
        return StoreProductState::Default;
    }
    if (const auto known = storeProductStateFromText(*state); known.has_value()) {
        return *known;
    }
    Logger::Warning("Unrecognized product state: '{}'. Setting to {}.", *state, StoreProductState::Default);
    return StoreProductState::Default;
}

void readCatalogItem(const json::Object& item, CatalogApi::Listings& listings)
{
    ProductDetails details;
    // The id is read as a plain string, not as an Optional, because it is the map key: an item
    // without one raises an error instead of being skipped.
    details.productId = ProductId(item.get<std::string>("id", catalogContext));
    // The first listing of a product wins: a later one would only be read to be dropped.
    if (listings.count(details.productId) != 0) {
        return;
    }
    details.tags = json::extractMappingArray<ProductDetails::Tag>(item, catalogContext, "tags", "slug", "name");
    details.features =
        json::extractMappingArray<ProductDetails::Feature>(item, catalogContext, "features", "slug", "name");
    readCatalogLocalization(item, details);
    readCatalogSystems(item, details);
    const auto screenshots = item.get<Optional<json::Array<std::string>>>("screenshots", catalogContext);
    if (screenshots.hasValue()) {
        for (const std::string screenshot : *screenshots) {
            details.media.screenshots.push_back(screenshot);
        }
    }
    details.state = catalogState(item);
    details.horizontalCover = item.get<Optional<std::string>>("coverHorizontal", catalogContext);
    Optional<ReviewScore> score;
    // The service sends the rating as a whole number of tenths, so 47 becomes 4.7; dividing by
    // 10.0 keeps the fraction. Without a rating the score stays empty, which differs from a score
    // of 0.
    if (const auto rating = item.get<Optional<std::uint32_t>>("reviewsRating", catalogContext); rating.hasValue()) {
        score = ReviewScore{static_cast<double>(*rating) / 10.0};
    }
    // The key is copied out first because the details, with their own productId, are moved from in
    // the next call. The last two arguments there build the pair of details and score.
    ProductId key = details.productId;
    listings.try_emplace(std::move(key), std::move(details), score);
}

}  // namespace

namespace http_request {

http::HttpRequest catalogRequest(const std::set<ProductId>& products, const StoreLocale& locale,
                                 const Language& language, const Optional<std::string>& page)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().catalogHost(false));
    request.path = QStringLiteral("v1/catalog");
    std::vector<std::string> ids;
    ids.reserve(products.size());
    // A set iterates in sorted order without duplicates, so equal sets give the same query however
    // they were filled. Products 1 and 2 end up as "in:1,2".
    for (const ProductId& product : products) {
        ids.push_back(product.str());
    }
    request.query.emplace("countryCode", fmt::format("{}", locale.country));
    request.query.emplace("currencyCode", fmt::format("{}", locale.currency));
    request.query.emplace("locale", language.code());
    request.query.emplace("offerIds", "in:" + fundamentals::string_algorithms::join(ids, ","));
    // Without a page the parameter is left out altogether, which is how the first request is made.
    if (page.hasValue()) {
        request.query.emplace("page", *page);
    }
    request.useETagCache = true;
    request.timeout = std::chrono::seconds(10);
    return request;
}

}  // namespace http_request

CatalogApi::~CatalogApi() = default;

CatalogApi::Listings CatalogApi::catalog(const std::set<ProductId>& products, const StoreLocale& locale,
                                         const Language& language)
{
    // Both bounds are inclusive: 10 and 100 products pass, 9 and 101 throw. The set has already
    // merged duplicates, so distinct products are counted.
    if (products.size() < minimumProducts) {
        throw error_handling::TracedError(fmt::format(
            "Cannot request catalog data for {} product(s): the minimum is {}", products.size(), minimumProducts));
    }
    if (products.size() > maximumProducts) {
        throw error_handling::TracedError(fmt::format(
            "Cannot request catalog data for {} product(s): the maximum is {}", products.size(), maximumProducts));
    }
    Listings listings;
    // Pages differ only in their number: the request with its hundred ids is built once.
    const http::HttpRequest firstPage = http_request::catalogRequest(products, locale, language, fundamentals::nullOpt);
    fetchAndParseNumberedPaginatedResponse(
        [&firstPage](const Optional<std::string>& page) {
            // Each page works on its own copy. The template was built without a page parameter, so
            // the one added here never meets an earlier page number.
            http::HttpRequest request = firstPage;
            if (page.hasValue()) {
                request.query.emplace("page", *page);
            }
            return request;
        },
        [&listings](const json::Object& item) {
            // A repeated product also returns true, as dropping a duplicate is no failure. Errors
            // from reading the item are not caught here and pass to the pagination helper.
            readCatalogItem(item, listings);
            return true;
        },
        "products", "pages");
    // A product that the service left out has no entry, so the map can be smaller than the
    // requested set and callers must look up each product.
    return listings;
}

}  // namespace tolvan::website_data
