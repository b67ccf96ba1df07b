#pragma once

#include "browser/internals/engine/HeaderMap.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "http/RequestHeaders.h"
#include "service_library/EnvironmentSettings.h"

#include <functional>
#include <mutex>
#include <string>

namespace tolvan::browser::internals {

struct LazyMaskedUrl;

// The headers the client adds to the requests of its pages to its own services: pure operations
// over a request's headers, any thread. As a monitor it also keeps the language cookie of the
// client's own domains in the browsers' shared cookie store when the client language changes
// (main thread, where actions are delivered).
class CefRequestHeaderMutator : public communication::ActionMonitor, public communication::ActionVisitor {
public:
    // Stores one cookie for the URL in the browsers' shared cookie store.
    using CookieWriter = std::function<void(const std::string& url, const http::Cookie& cookie)>;

    // Without a writer a language change writes no cookie until one is set.
    CefRequestHeaderMutator() = default;
    explicit CefRequestHeaderMutator(CookieWriter writer);

    void setCookieWriter(CookieWriter writer) { m_cookieWriter = std::move(writer); }

    // "Authorization: Bearer <token>", with the Security line that shows the token shortened only.
    static void AttachAccessToken(engine::HeaderMap& headers, const std::string& maskedUrl,
                                  const std::string& accessToken);
    // The same with the URL masked only if the line is written.
    static void AttachAccessToken(engine::HeaderMap& headers, const LazyMaskedUrl& url, const std::string& accessToken);
    // The cookie "qov_language" of the client language, in the one "Cookie" header.
    static void AttachLanguageCookie(engine::HeaderMap& headers);
    // The same with the language code given.
    static void AttachLanguageCookie(engine::HeaderMap& headers, const std::string& languageCode);
    // The engine's "Mozilla/5.0" product token becomes the client's own; without a User-Agent the
    // client's full one is added.
    static void SetUserAgent(engine::HeaderMap& headers);

    void handleAction(const communication::Action& action) override;
    using communication::ActionVisitor::visit;
    void visit(const communication::ClientLanguageChangedAction& action) override;

    // The language cookies of the environment's own domains, written through the writer.
    void setLanguageCookies(const std::string& languageCode,
                            service_library::EnvironmentSettings::EnvironmentType environment);

    // The language cookie of the language last announced (until one is, the client language read
    // once): the preferences are not read for every request. Any thread.
    void attachLanguageCookie(engine::HeaderMap& headers);

private:
    CookieWriter m_cookieWriter;
    std::mutex m_languageLock;
    std::string m_languageCode;
};

}  // namespace tolvan::browser::internals
