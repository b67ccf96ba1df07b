#pragma once

#include "fundamentals/Optional.h"
#include "user_library/pullers/BackendPuller.h"
#include "user_library/pullers/ProductDetailsVisitors.h"

namespace tolvan::http {
class HttpResponse;
}

namespace tolvan::user_library::internals {

// Fills the store pieces of the store's own releases from the games API's product listing, in the
// client language, one request per release. Only while a user is signed in and online.
class ProductDetailsPuller final : public BackendPuller {
public:
    ProductDetailsPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);
    ~ProductDetailsPuller() override;

    // The visitor of the answer: none for an answer without status or of a status other than 200 and
    // 404; for 404 one without listing.
    fundamentals::Optional<ProductDetailsPiecesVisitor> createVisitor(const fundamentals::GameReleaseKey& key,
                                                                      const http::HttpResponse& response);

protected:
    bool hasDataFor(const fundamentals::GameReleaseKey& key) const override;
    http::HttpRequest createRequest(GamePiecesCollection& collection) override;
    bool parseResponse(ResponseWithRequestDetails& answer) override;

private:
    PullerEnvironmentInterface& m_environment;
};

// Fills the change log and the extras of the store's own releases from the store's older product
// description, always in the default client language.
class LegacyProductDetailsPuller final : public BackendPuller {
public:
    LegacyProductDetailsPuller(const fundamentals::AbortSignal& abortSignal, PullerEnvironmentInterface& environment);
    ~LegacyProductDetailsPuller() override;

    // As ProductDetailsPuller's; throws TracedError for a 200 answer that is no JSON object.
    fundamentals::Optional<LegacyProductDetailsPiecesVisitor> createVisitor(const fundamentals::GameReleaseKey& key,
                                                                            const http::HttpResponse& response);

protected:
    bool hasDataFor(const fundamentals::GameReleaseKey& key) const override;
    http::HttpRequest createRequest(GamePiecesCollection& collection) override;
    bool parseResponse(ResponseWithRequestDetails& answer) override;

private:
    PullerEnvironmentInterface& m_environment;
};

}  // namespace tolvan::user_library::internals
