#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "http/HttpRequest.h"
#include "http/ResponseFetcher.h"
#include "website_data/ProductDetails.h"
#include "website_data/StoreLocale.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace tolvan::website_data {

// The store listings of 10 to 100 products in one store locale and language, page by page. Holds
// no state of its own.
class CatalogApi : public http::ResponseFetcher {
public:
    using Listings = std::map<fundamentals::ProductId, std::pair<ProductDetails, fundamentals::Optional<ReviewScore>>>;

    static constexpr std::size_t minimumProducts = 10;
    static constexpr std::size_t maximumProducts = 100;

    using ResponseFetcher::ResponseFetcher;
    ~CatalogApi() override;

    // Every listing the service returned, the first of a product winning. A count outside the
    // bounds throws TracedError before anything is sent; a failed page or item ends the whole call
    // with ResponseFetcherError.
    Listings catalog(const std::set<fundamentals::ProductId>& products, const StoreLocale& locale,
                     const fundamentals::language::Language& language);
};

namespace http_request {

http::HttpRequest catalogRequest(const std::set<fundamentals::ProductId>& products, const StoreLocale& locale,
                                 const fundamentals::language::Language& language,
                                 const fundamentals::Optional<std::string>& page);

}  // namespace http_request

}  // namespace tolvan::website_data
