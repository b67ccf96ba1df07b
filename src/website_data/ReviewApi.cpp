/*
 * Asks the reviews host for a product's average rating and turns the JSON answer into a
 * ReviewScore. A free function builds the request, the inherited fetcher sends it with a retry
 * policy, and the response is then checked in two steps, status before body. A bad status and an
 * unreadable body throw different exception types, while a rating of zero or less is a normal,
 * empty result.
 */
#include "website_data/ReviewApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "http/HttpStatusCode.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include <fmt/format.h>

#include <chrono>

namespace tolvan::website_data {

namespace http_request {

http::HttpRequest averageRatingRequest(const fundamentals::QovGameReleaseKey& key)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().reviewsHost(false));
    // A product id of 123 gives "v1/products/123/averageRating"; the host is set separately
    // through the endpoint.
    request.path = QString::fromStdString(fmt::format("v1/products/{}/averageRating", key->platformProductId()));
    request.useETagCache = true;
    request.timeout = std::chrono::seconds(10);
    return request;
}

}  // namespace http_request

ReviewApi::~ReviewApi() = default;

fundamentals::Optional<ReviewScore> ReviewApi::averageRating(const fundamentals::QovGameReleaseKey& key)
{
    http::HttpRequest request = http_request::averageRatingRequest(key);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    // Only a 200 carries a rating: a 204 or any other success is no answer to read.
    if (!response.statusCode.hasValue() || *response.statusCode != http::HttpStatusCode::Ok) {
        // The status is optional, so a response without one is reported as "none" instead of being
        // dereferenced.
        const std::string status =
            response.statusCode.hasValue() ? std::to_string(http::toInt(*response.statusCode)) : "none";
        throw http::ResponseFetcherError(request.path,
                                         fmt::format("Fetching average rating for game '{}' failed with code '{}': {}",
                                                     key.get_value(), status, response.content.toStdString()));
    }
    const auto content = json::Object::fromBytes(response.content);
    if (!content.hasValue()) {
        throw json::JsonError(
            fmt::format("Failed to deserialize average rating response: '{}'.", response.content.toStdString()));
    }
    const double value = content->get<double>("value", "Object");
    // A value of 0.0 yields an empty optional and 4.3 yields a ReviewScore of 4.3, so callers do
    // not receive a score of zero or below.
    if (value <= 0.0) {
        return {};
    }
    return ReviewScore{value};
}

}  // namespace tolvan::website_data
