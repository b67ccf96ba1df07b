#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/QovGameReleaseKey.h"
#include "http/HttpRequest.h"
#include "http/ResponseFetcher.h"
#include "website_data/StoreLocale.h"

namespace tolvan::website_data {

// The store's average rating of a game. Holds no state of its own.
class ReviewApi : public http::ResponseFetcher {
public:
    using ResponseFetcher::ResponseFetcher;
    ~ReviewApi() override;

    // Empty when the game has no positive rating; any answer but 200 throws ResponseFetcherError.
    fundamentals::Optional<ReviewScore> averageRating(const fundamentals::QovGameReleaseKey& key);
};

namespace http_request {

http::HttpRequest averageRatingRequest(const fundamentals::QovGameReleaseKey& key);

}  // namespace http_request

}  // namespace tolvan::website_data
