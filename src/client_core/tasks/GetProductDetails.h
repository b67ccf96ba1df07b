#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "website_data_legacy/ProductDetails.h"

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace TolvanClient::ContentSystem::Tasks {

// Why the store's details of a product did not come.
enum class ProductDetailsGap {
    // They came.
    None,
    // No answer: the network, a time-out, a server error (5xx) or a limit of the store's (408,
    // 429). Time may mend it.
    NoAnswer,
    // The store answered that it has none for the user (another 4xx: not sold, not the user's).
    Refused,
    // An answer that is no details of the product (not readable, about another product).
    Unusable,
};

struct FetchedProductDetails {
    tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> details;
    ProductDetailsGap gap = ProductDetailsGap::None;
};

// The store's details of the product in the language (with their extended sections when
// `expanded`), checked to be the product's own, or why there are none. Never throws: every failure
// is logged once. Blocks the calling thread for the request, which the abort signal may end.
FetchedProductDetails FetchProductDetails(tolvan::http::AuthenticatedRequestSender& sender,
                                          const tolvan::fundamentals::AbortSignal& abortSignal,
                                          const tolvan::fundamentals::ProductId& productId,
                                          const tolvan::fundamentals::language::Language& language, bool expanded);

// The details alone, as above.
tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>
GetProductDetails(tolvan::http::AuthenticatedRequestSender& sender,
                  const tolvan::fundamentals::AbortSignal& abortSignal,
                  const tolvan::fundamentals::ProductId& productId,
                  const tolvan::fundamentals::language::Language& language, bool expanded);

}  // namespace TolvanClient::ContentSystem::Tasks
