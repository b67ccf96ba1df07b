#pragma once

#include "fundamentals/Optional.h"
#include "http/ResponseFetcher.h"

#include <Poco/JSON/Array.h>

#include <cstdint>
#include <string>

namespace tolvan::fundamentals::language {
class Language;
}

namespace tolvan::backend_apis {

namespace http_request {

// One page of the store's news in the language: "api/news" on the web site with "language_code",
// "limit" and, after the first page, "page_token".
http::HttpRequest newsRequest(const fundamentals::language::Language& language,
                              const fundamentals::Optional<std::string>& pageToken, std::uint64_t limit);

}  // namespace http_request

// The store's web site: its news feed.
class WebsiteApi : public http::ResponseFetcher {
public:
    WebsiteApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender);
    ~WebsiteApi() override;

    // The news items in feed order, paging until `limit` items are read (at least one).
    Poco::JSON::Array news(const fundamentals::language::Language& language, std::uint64_t limit);
};

}  // namespace tolvan::backend_apis
