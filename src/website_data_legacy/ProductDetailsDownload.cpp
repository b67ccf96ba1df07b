/*
 * Fetches product descriptions over HTTP, checks them and keeps the database cache filled with
 * them. Two request builders share one base request; the download function sends one of them and
 * gives back the raw body, which is then parsed and matched against the product asked for. The
 * bulk function ties this together in three phases: load from the database, download what is
 * missing, store what was downloaded. Each phase handles failures itself, so that one bad product
 * or a failed load does not end the whole call.
 */
#include "website_data_legacy/ProductDetailsDownload.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StdChronoClock.h"
#include "http/FailureAtStop.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "website_data_legacy/ProductDetailsParsingError.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "json/Serializer.h"

#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <vector>

namespace tolvan::website_data_legacy {

namespace {

http::HttpRequest productDetailsRequest(bool authenticated, const std::string& path,
                                        const fundamentals::language::Language& language)
{
    http::HttpRequest request(authenticated, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.useETagCache = true;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().qovApiHost(false));
    request.path = QString::fromStdString(path);
    request.query.emplace("locale", language.code());
    // The old entry has to go first, since emplace does not replace an entry that is already
    // there. Afterwards the language cookie is the one cookie header this request carries.
    request.headers.erase(http::CookiesHeader);
    request.headers.emplace(http::CookiesHeader,
                            http::insertCookieIntoCookieHeader(http::CookiesHeaderLanguageField, language.code(), ""));
    request.timeout = std::chrono::seconds(20);
    return request;
}

// The record of one answer, which must be about the product asked for: an answer filed under
// another product's id would overwrite that product's details.
ProductDetails parsedProductDetails(const std::string& answer, const fundamentals::ProductId& productId,
                                    const fundamentals::language::Language& language)
{
    Poco::JSON::Object::Ptr object;
    // The pointer is tested as well as the result, because the next step dereferences it. Either
    // failure is reported against the product that was asked for, as no id has been read from the
    // answer yet.
    if (!json::Serializer::DeserializeFromBuffer(object, answer) || object.isNull()) {
        throw ProductDetailsParsingError("Failed to deserialize product details", productId);
    }
    ProductDetails details(*object, language, std::chrono::system_clock::now());
    if (details.productId != productId) {
        throw ProductDetailsParsingError("Failed to deserialize product details", productId);
    }
    return details;
}

// Decides whether a cached record spares a download. A record with just a title is accepted when
// allowLimitedDetails is true and downloaded again when it is false. A record with just a
// description or slug is downloaded again in both cases, since neither field is tested here or in
// hasExtendedProperties().
bool acceptedFromCache(const ProductDetails& details, bool allowLimitedDetails)
{
    return details.hasExtendedProperties() ||
           (allowLimitedDetails && (details.title || details.links || details.images));
}

}  // namespace

http::HttpRequest createDownloadProductDetailsRequest(const fundamentals::ProductId& productId,
                                                      const fundamentals::language::Language& language,
                                                      bool authenticated)
{
    http::HttpRequest request = productDetailsRequest(
        authenticated, "products/" + backend_apis::http_request::pathSegment(productId.str()), language);
    // These sections are later read from the answer under the keys "downloads", "expanded_dlcs",
    // "related_products" and "changelog". A section dropped from this list may no longer arrive in
    // full.
    request.query.emplace("expand", "downloads,expanded_dlcs,related_products,changelog");
    return request;
}

http::HttpRequest createDownloadProductDetailsRequest(const fundamentals::ProductId& productId,
                                                      const fundamentals::language::Language& language)
{
    return productDetailsRequest(false, "v1/games/" + backend_apis::http_request::pathSegment(productId.str()),
                                 language);
}

std::string downloadProductDetails(http::AuthenticatedRequestSender& sender,
                                   const fundamentals::AbortSignal& abortSignal,
                                   const fundamentals::ProductId& productId,
                                   const fundamentals::language::Language& language, bool fullDetails)
{
    // The signed-in state is read once, while the request is being built, and matters just for the
    // full request. The catalogue overload takes no such flag.
    http::HttpRequest request = fullDetails
                                    ? createDownloadProductDetailsRequest(productId, language, sender.isSignedIn())
                                    : createDownloadProductDetailsRequest(productId, language);
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::FewAttempts,
                                                              abortSignal, fundamentals::stdChronoClock);
    // This test comes before the look at state and status, so an answer that was given up ends
    // here even if its status was a success.
    if (const std::string refused = http::refusalText(
            response, fmt::format("The product details of product {} from {}", productId.str(), request.endpoint.host));
        !refused.empty()) {
        // An answer given up at its bound is the store's fault, named with the bound.
        service_library::Logger::Warning("{}", refused);
        throw ProductDetailsParsingError(refused, productId);
    }
    // Ready by itself is not enough: a 404 also arrives as a finished answer, fails isSuccess()
    // and goes on to the throw below, which then carries 404.
    if (state == http::synchronous_request::RequestState::Ready && response.isSuccess()) {
        return response.content.toStdString();
    }
    const std::string message = fmt::format("Failed getting product details for product '{}', error code '{}'",
                                            productId.str(), backend_apis::http_request::statusText(response));
    service_library::Logger::Warning("{}", message);
    // The status, when the store answered at all: whoever asked tells a refusal from no answer.
    throw http::synchronous_request::UnexpectedHttpStatus(message,
                                                          state == http::synchronous_request::RequestState::Ready
                                                              ? response.statusCode
                                                              : fundamentals::Optional<http::HttpStatusCode>());
}

// Each id goes either straight into the result or into `missing`, and the download loop adds a
// record for it on success and on failure alike. With ids 1, 2 and 3, of which just 2 is cached,
// the result holds 2, 1, 3, so callers must match records by productId and not by position.
std::deque<ProductDetails> getManyProductDetails(http::AuthenticatedRequestSender& sender,
                                                 const fundamentals::AbortSignal& abortSignal,
                                                 const std::set<fundamentals::ProductId>& productIds,
                                                 const fundamentals::language::Language& language,
                                                 bool allowLimitedDetails, const std::string& operationName)
{
    std::deque<ProductDetails> result;
    std::vector<fundamentals::ProductId> missing;
    {
        product_storage::tolvan_db::TolvanDb database(operationName + " - load");
        std::map<fundamentals::ProductId, ProductDetails> stored;
        try {
            // If this throws, `stored` stays empty, so all the ids fall through to `missing` and
            // are downloaded. A broken cache costs time but does not end the call.
            stored = storedProductDetailsOf(database.session(), productIds, language);
        } catch (const std::exception& error) {
            for (const fundamentals::ProductId& productId : productIds) {
                service_library::Logger::Error("Failure getting product details for Product ID {}. {}", productId.str(),
                                               error.what());
            }
        }
        for (const fundamentals::ProductId& productId : productIds) {
            const auto found = stored.find(productId);
            if (found != stored.end() && acceptedFromCache(found->second, allowLimitedDetails)) {
                // Moving out of the map is fine here: the map is local, and the ids come from a
                // set, so no entry is visited twice.
                result.push_back(std::move(found->second));
            } else {
                missing.push_back(productId);
            }
        }
        database.release();
    }

    // Only what was downloaded and read is stored: the empty record of a failed download would
    // replace good cached details.
    std::vector<const ProductDetails*> downloaded;
    for (const fundamentals::ProductId& productId : missing) {
        try {
            // The full details are requested even when allowLimitedDetails is true; that flag just
            // loosens what is accepted from the cache.
            result.push_back(parsedProductDetails(
                downloadProductDetails(sender, abortSignal, productId, language, true), productId, language));
            // The pointer remains valid while later records are added, because appending to a
            // deque does not move its existing elements. With a vector in its place, a later
            // append could leave the pointer dangling.
            downloaded.push_back(&result.back());
        } catch (const std::exception& error) {
            // The request may be one the client's stop refused or cut, no failure of the store's.
            http::logFailureUnlessTheStop(
                sender, error, fmt::format("Failed fetching product details for product {}", productId.str()),
                fmt::format("The product details of product {} are not fetched", productId.str()), true);
            // Reached after a failed download, an unreadable answer or an answer about another
            // product. The loop then goes on with the next id.
            result.emplace_back(productId, language, std::chrono::system_clock::now());
        }
    }

    // Counts successful writes of records of type Game. Storing two games and one DLC gives 2, so
    // the "new" figure in the log can be lower than the number of records stored.
    std::size_t written = 0;
    {
        product_storage::tolvan_db::TolvanDb database(operationName + " - store");
        // One hold of the write lock for the whole phase: each write taking it anew would commit
        // the transaction every time.
        const auto writeLock =
            sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked(operationName + " - store", database.session());
        // One writer serves all the writes. It is declared after the database and the lock, so it
        // is destroyed before both of them.
        ProductDetailsWriter writer(database.session());
        for (const ProductDetails* details : downloaded) {
            // Each write has its own try, so one failure leaves the remaining records to be
            // stored. The record that failed is still returned to the caller.
            try {
                database.session() << ProductDetailsWrite{writer, *details};
                if (details->productType == fundamentals::ProductType::Game) {
                    ++written;
                }
            } catch (const std::exception& error) {
                service_library::Logger::Error("Failed storing product details for product {}: {}",
                                               details->productId.str(), error.what());
            }
        }
        database.release();
    }
    service_library::Logger::Info("getManyProductDetails return {} results ({} new)", result.size(), written);
    return result;
}

}  // namespace tolvan::website_data_legacy
