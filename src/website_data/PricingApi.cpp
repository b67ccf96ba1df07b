/*
 * Asks the pricing service for personalized or lowest prices of a few products and returns them in
 * maps keyed by release key. Both public calls take the same path: check the product count and
 * locale, build the request, fetch it with retries, check the response, then read the JSON. Bad
 * arguments raise TracedError before any request is built, while a bad response raises
 * ResponseFetcherError with the request path. The calls differ in authentication, in path and in
 * whether the response or the caller's key list decides which entries the result holds.
 */
#include "website_data/PricingApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Join.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestHeaders.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "json/JsonError.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>

namespace tolvan::website_data {

using fundamentals::Optional;
using fundamentals::QovGameReleaseKey;

namespace {

// Each call names itself in its messages.
constexpr std::string_view personalizedPricesContext = "personalized prices";
constexpr std::string_view lowestPricesContext = "lowest prices";
constexpr const char* personalizedPricesPath = "/v1/products/personalized_prices";
constexpr const char* lowestPricesPath = "/v1/products/lowest_price_before_discount";

}  // namespace

namespace internals {

// Everything the two price requests have in common is set here, so a change to the timeout,
// caching or query affects both. The callers supply only the authentication and the path.
http::HttpRequest pricingApiRequest(http::HttpRequest::AuthenticationMethod authentication, const std::string& path,
                                    const std::vector<QovGameReleaseKey>& keys, const StoreLocale& locale)
{
    http::HttpRequest request(authentication, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().pricingHost(false));
    request.path = QString::fromStdString(path);
    std::vector<std::string> ids;
    ids.reserve(keys.size());
    // Ids keep the order of the keys, and repeated keys are sent repeatedly: products 5, 3 and 5
    // give "5,3,5". The same products in another order therefore make a different query.
    for (const QovGameReleaseKey& key : keys) {
        ids.push_back(key->platformProductId());
    }
    request.query.emplace("productIds", fundamentals::string_algorithms::join(ids, ","));
    request.query.emplace("countryCode", fmt::format("{}", locale.country));
    request.query.emplace("currencyCode", fmt::format("{}", locale.currency));
    request.headers.emplace(http::headers::acceptJson.first, http::headers::acceptJson.second);
    request.useETagCache = true;
    request.timeout = std::chrono::seconds(10);
    return request;
}

http::HttpRequest personalizedPricesRequest(const std::vector<QovGameReleaseKey>& keys, const StoreLocale& locale)
{
    return pricingApiRequest(http::HttpRequest::AuthenticationMethod::AuthorizationHeader, personalizedPricesPath, keys,
                             locale);
}

// Sent without authentication, so this call does not depend on a signed-in user as the
// personalized one does.
http::HttpRequest lowestPricesRequest(const std::vector<QovGameReleaseKey>& keys, const StoreLocale& locale)
{
    return pricingApiRequest(http::HttpRequest::AuthenticationMethod::NoAuthentication, lowestPricesPath, keys, locale);
}

// From 1 to 5 keys pass. The callers hand over the size of their list, so duplicates count too:
// six keys naming one product are refused.
void verifyProductsCount(std::size_t count, std::string_view context)
{
    if (count == 0) {
        throw error_handling::TracedError(fmt::format("Cannot fetch {} for 0 products.", context));
    }
    if (count > maximumPricedProducts) {
        throw error_handling::TracedError(
            fmt::format("Cannot fetch {} for more than {} products.", context, maximumPricedProducts));
    }
}

void verifyStoreLocale(const StoreLocale& locale, std::string_view context)
{
    if (locale.country.str().empty()) {
        throw error_handling::TracedError(fmt::format("Cannot fetch {} with no country code.", context));
    }
    if (locale.currency.str().empty()) {
        throw error_handling::TracedError(fmt::format("Cannot fetch {} with no currency code.", context));
    }
}

// The status is checked before the body, so an error response is reported by its status code and
// its body is never parsed. A successful response with an unreadable body is reported with the
// body text instead, as the status would explain nothing.
json::Object verifyResponseContent(const http::HttpRequest& request, const http::HttpResponse& response,
                                   std::string_view context)
{
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, response.statusCode);
    }
    Optional<json::Object> content = json::Object::fromBytes(response.content);
    if (!content.hasValue()) {
        throw http::ResponseFetcherError(request.path, fmt::format("Failed to parse {} response as JSON object: '{}'",
                                                                   context, response.content.toStdString()));
    }
    // The object is moved out of the local Optional, which saves copying the whole document.
    return std::move(*content);
}

}  // namespace internals

PricingApi::~PricingApi() = default;

QovReleaseMap<json::Object> PricingApi::personalizedPrices(const std::vector<QovGameReleaseKey>& keys,
                                                           const StoreLocale& locale)
{
    // The context goes into every message of this call, so that a failure tells which of the two
    // price requests it belongs to.
    internals::verifyProductsCount(keys.size(), personalizedPricesContext);
    internals::verifyStoreLocale(locale, personalizedPricesContext);
    QovReleaseMap<json::Object> prices;
    prices.reserve(keys.size());
    http::HttpRequest request = internals::personalizedPricesRequest(keys, locale);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    const json::Object content = internals::verifyResponseContent(request, response, personalizedPricesContext);
    // Only the reading of members is guarded here. It turns a JsonError into the error type
    // callers already handle for failed fetches, and passes the original along as the cause. The
    // response check above stays outside because it throws that type itself.
    try {
        for (const json::Object& entry : content.get<json::Array<json::Object>>("prices", "Object")) {
            // The service names products by bare id, so the release key is rebuilt under the Qov
            // platform to match the keys callers hold. The entries come from the response: a
            // requested product it does not list is absent from the map.
            const QovGameReleaseKey key(fundamentals::GameReleaseKey(fundamentals::known_platform::Qov,
                                                                     entry.get<std::string>("productId", "Object")));
            // try_emplace leaves an existing entry alone, which is what makes the first entry of a
            // product win.
            prices.try_emplace(key, entry);
        }
    } catch (const json::JsonError& error) {
        throw http::ResponseFetcherError(
            request.path, fmt::format("Unexpected format of {} response", personalizedPricesContext), error);
    }
    return prices;
}

QovReleaseMap<Optional<std::uint64_t>> PricingApi::lowestPrices(const std::vector<QovGameReleaseKey>& keys,
                                                                const StoreLocale& locale)
{
    internals::verifyProductsCount(keys.size(), lowestPricesContext);
    internals::verifyStoreLocale(locale, lowestPricesContext);
    QovReleaseMap<Optional<std::uint64_t>> prices;
    prices.reserve(keys.size());
    http::HttpRequest request = internals::lowestPricesRequest(keys, locale);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    const json::Object content = internals::verifyResponseContent(request, response, lowestPricesContext);
    try {
        // The prices sit in one object whose member names are product ids, not in an array as for
        // the personalized prices.
        const auto lowest = content.get<json::Object>("lowestPrice", "Object");
        for (const QovGameReleaseKey& key : keys) {
            // The loop follows the requested keys, so other members of the response are ignored.
            // With keys 12 and 34 and a response of {"lowestPrice":{"12":499}}, product 12 maps to
            // 499 and 34 to an empty value. A repeated key adds nothing, so the map may hold fewer
            // entries than the list. A value of the wrong type fails the whole call, not just its
            // product.
            prices.try_emplace(key, lowest.get<Optional<std::uint64_t>>(key->platformProductId(), "Object"));
        }
    } catch (const json::JsonError& error) {
        throw http::ResponseFetcherError(request.path,
                                         fmt::format("Unexpected format of {} response", lowestPricesContext), error);
    }
    return prices;
}

}  // namespace tolvan::website_data
