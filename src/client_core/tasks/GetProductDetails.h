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

// The store's details of the product in the language (with their extended sections when
// `expanded`), checked to be the product's own. Never throws: every failure is logged once and
// gives none. Blocks the calling thread for the request, which the abort signal may end.
tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>
GetProductDetails(tolvan::http::AuthenticatedRequestSender& sender,
                  const tolvan::fundamentals::AbortSignal& abortSignal,
                  const tolvan::fundamentals::ProductId& productId,
                  const tolvan::fundamentals::language::Language& language, bool expanded);

}  // namespace TolvanClient::ContentSystem::Tasks
