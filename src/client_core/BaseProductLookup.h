#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "website_data_legacy/ProductDetails.h"

#include <utility>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

// The base game a downloadable content requires, found in the content's links.
namespace TolvanClient::base_product {

// Either the base game's id or its details; neither when it could not be found (logged).
using BaseProduct = std::pair<tolvan::fundamentals::Optional<tolvan::fundamentals::ProductId>,
                              tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails>>;

// The first "requiresGames" link decides: a link of the games API on the configured API host names
// the id at once; any other link is fetched, with the user's token only when its host is one of
// the configured backend hosts (and then at the configured port), else on port 443 without it.
// Fetches the content's own details first when the given ones have no usable links. Blocks the
// calling worker thread; throws when the links have no "requiresGames" array or an element is no
// object.
BaseProduct baseProductOfContent(tolvan::http::AuthenticatedRequestSender& sender,
                                 const tolvan::fundamentals::AbortSignal& abort,
                                 const tolvan::website_data_legacy::ProductDetails& details,
                                 const tolvan::fundamentals::language::Language& language);

}  // namespace TolvanClient::base_product
