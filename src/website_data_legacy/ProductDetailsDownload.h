#pragma once

#include "http/HttpRequest.h"
#include "website_data_legacy/ProductDetails.h"

#include <string>

namespace tolvan::website_data_legacy {

// The store's product request, with the downloads, DLCs, related products and changelog expanded,
// in the language; with the user's token when `authenticated`.
http::HttpRequest createDownloadProductDetailsRequest(const fundamentals::ProductId& productId,
                                                      const fundamentals::language::Language& language,
                                                      bool authenticated);
// The catalogue's game request in the language (title, links and images only), never with the
// user's token.
http::HttpRequest createDownloadProductDetailsRequest(const fundamentals::ProductId& productId,
                                                      const fundamentals::language::Language& language);

// The body of the store's answer: the product request (with the token while a user is signed in)
// when `fullDetails`, else the catalogue's. Any failure, a non-success status included, is logged
// and thrown as http::synchronous_request::UnexpectedHttpStatus, with the status when the store answered and none when
// it did not. Blocks the calling worker thread.
std::string downloadProductDetails(http::AuthenticatedRequestSender& sender,
                                   const fundamentals::AbortSignal& abortSignal,
                                   const fundamentals::ProductId& productId,
                                   const fundamentals::language::Language& language, bool fullDetails);

}  // namespace tolvan::website_data_legacy
