#pragma once

#include "browser/internals/engine/HeaderMap.h"

#include <string>

namespace tolvan::browser::internals {

// The headers the client adds to the requests of its pages to its own services. Pure operations
// over a request's headers; any thread.
class CefRequestHeaderMutator {
public:
    // "Authorization: Bearer <token>", with the Security line that shows the token shortened only.
    static void AttachAccessToken(engine::HeaderMap& headers, const std::string& maskedUrl,
                                  const std::string& accessToken);
    // The cookie "qov_language" of the client language, in the one "Cookie" header.
    static void AttachLanguageCookie(engine::HeaderMap& headers);
    // The same with the language code given.
    static void AttachLanguageCookie(engine::HeaderMap& headers, const std::string& languageCode);
    // The engine's "Mozilla/5.0" product token becomes the client's own; without a User-Agent the
    // client's full one is added.
    static void SetUserAgent(engine::HeaderMap& headers);
};

}  // namespace tolvan::browser::internals
