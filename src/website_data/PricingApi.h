#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "http/HttpRequest.h"
#include "http/ResponseFetcher.h"
#include "website_data/StoreLocale.h"
#include "json/Object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvan::website_data {

// Own-store release keys as keys of unordered maps.
struct QovGameReleaseKeyHash {
    std::size_t operator()(const fundamentals::QovGameReleaseKey& key) const
    {
        return std::hash<fundamentals::GameReleaseKey>{}(key.get_value());
    }
};
struct QovGameReleaseKeyEqual {
    bool operator()(const fundamentals::QovGameReleaseKey& left, const fundamentals::QovGameReleaseKey& right) const
    {
        return left.get_value() == right.get_value();
    }
};

template <typename Value>
using QovReleaseMap =
    std::unordered_map<fundamentals::QovGameReleaseKey, Value, QovGameReleaseKeyHash, QovGameReleaseKeyEqual>;

// The store's prices of up to five products in one store locale. Holds no state of its own: one
// object serves several calls at once, each with its own request and response.
class PricingApi : public http::ResponseFetcher {
public:
    using ResponseFetcher::ResponseFetcher;
    ~PricingApi() override;

    // The service's price entry of each product it lists (the first entry of a product wins),
    // unchanged. Needs the signed-in user.
    QovReleaseMap<json::Object> personalizedPrices(const std::vector<fundamentals::QovGameReleaseKey>& keys,
                                                   const StoreLocale& locale);
    // Every requested product, with its lowest price before the current discount, empty when the
    // service names none.
    QovReleaseMap<fundamentals::Optional<std::uint64_t>>
    lowestPrices(const std::vector<fundamentals::QovGameReleaseKey>& keys, const StoreLocale& locale);
};

namespace internals {

// The service answers at most this many products at once.
constexpr std::size_t maximumPricedProducts = 5;

http::HttpRequest pricingApiRequest(http::HttpRequest::AuthenticationMethod authentication, const std::string& path,
                                    const std::vector<fundamentals::QovGameReleaseKey>& keys,
                                    const StoreLocale& locale);
http::HttpRequest personalizedPricesRequest(const std::vector<fundamentals::QovGameReleaseKey>& keys,
                                            const StoreLocale& locale);
http::HttpRequest lowestPricesRequest(const std::vector<fundamentals::QovGameReleaseKey>& keys,
                                      const StoreLocale& locale);

// TracedError for no keys or more than the service answers; `context` names the call.
void verifyProductsCount(std::size_t count, std::string_view context);
// TracedError for an empty country (tested first) or currency.
void verifyStoreLocale(const StoreLocale& locale, std::string_view context);
// ResponseFetcherError unless the response is a success whose body is a JSON object.
json::Object verifyResponseContent(const http::HttpRequest& request, const http::HttpResponse& response,
                                   std::string_view context);

}  // namespace internals

}  // namespace tolvan::website_data
