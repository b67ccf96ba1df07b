#include "browser/internals/CefRequestHeaderMutator.h"

#include "backend_apis/ClientConventions.h"
#include "browser/internals/MaskedUrl.h"
#include "browser/internals/RequestClassification.h"
#include "communication/Actions.h"
#include "fundamentals/Language.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/LogChannels.h"
#include "http/RequestHeaders.h"
#include "http/internals/HttpClient.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

#include <iterator>

namespace tolvan::browser::internals {

using service_library::Logger;

namespace {

// Replaces every header of that name by one with the value (in place when there is one already).
void replaceHeader(engine::HeaderMap& headers, const std::string& name, std::string value)
{
    const auto [first, last] = headers.equal_range(name);
    if (first != last && std::next(first) == last) {
        first->second = std::move(value);
        return;
    }
    headers.erase(first, last);
    headers.emplace(name, std::move(value));
}

}  // namespace

CefRequestHeaderMutator::CefRequestHeaderMutator(CookieWriter writer) : m_cookieWriter(std::move(writer)) {}

void CefRequestHeaderMutator::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void CefRequestHeaderMutator::visit(const communication::ClientLanguageChangedAction& action)
{
    {
        const std::lock_guard lock(m_languageLock);
        m_languageCode = action.language().code();
    }
    setLanguageCookies(action.language().code(), service_library::EnvironmentSettings::GetEnvironment());
}

void CefRequestHeaderMutator::setLanguageCookies(const std::string& code,
                                                 service_library::EnvironmentSettings::EnvironmentType environment)
{
    const std::vector<std::string> domains = languageCookieDomains(environment);
    if (domains.empty()) {
        return;
    }
    Logger::ChannelInfo("Browser", "Setting CEF language to {}.", code);
    if (!m_cookieWriter) {
        return;
    }
    for (const std::string& domain : domains) {
        m_cookieWriter("https://" + domain,
                       http::Cookie(http::CookiesHeaderLanguageField, code, domain, std::string("/")));
    }
}

void CefRequestHeaderMutator::AttachAccessToken(engine::HeaderMap& headers, const std::string& maskedUrl,
                                                const std::string& accessToken)
{
    headers.emplace(http::authorization::headerAuthorization,
                    http::authorization::constructAuthorizationHeader(accessToken));
    Logger::ChannelInfo(http::securityChannel, "URL '{}' will be sent with access token '{}'.", maskedUrl,
                        fundamentals::string_algorithms::obfuscate(accessToken));
}

void CefRequestHeaderMutator::AttachAccessToken(engine::HeaderMap& headers, const LazyMaskedUrl& url,
                                                const std::string& accessToken)
{
    headers.emplace(http::authorization::headerAuthorization,
                    http::authorization::constructAuthorizationHeader(accessToken));
    if (Logger::IsChannelEnabled(http::securityChannel)) {
        Logger::ChannelInfo(http::securityChannel, "URL '{}' will be sent with access token '{}'.", url,
                            fundamentals::string_algorithms::obfuscate(accessToken));
    }
}

void CefRequestHeaderMutator::AttachLanguageCookie(engine::HeaderMap& headers)
{
    AttachLanguageCookie(headers, preferences::provider::clientLanguage().code());
}

void CefRequestHeaderMutator::attachLanguageCookie(engine::HeaderMap& headers)
{
    std::string code;
    {
        const std::lock_guard lock(m_languageLock);
        if (m_languageCode.empty()) {
            m_languageCode = preferences::provider::clientLanguage().code();
        }
        code = m_languageCode;
    }
    AttachLanguageCookie(headers, code);
}

void CefRequestHeaderMutator::AttachLanguageCookie(engine::HeaderMap& headers, const std::string& languageCode)
{
    const auto existing = headers.find(http::CookiesHeader);
    const std::string cookies = existing == headers.end() ? std::string() : existing->second;
    replaceHeader(headers, http::CookiesHeader,
                  http::insertCookieIntoCookieHeader(http::CookiesHeaderLanguageField, languageCode, cookies));
}

void CefRequestHeaderMutator::SetUserAgent(engine::HeaderMap& headers)
{
    const auto [first, last] = headers.equal_range(http::userAgentHeader);
    if (first == last) {
        Logger::Warning("Base CEF User-Agent not available, adding default one.");
        headers.emplace(http::userAgentHeader, backend_apis::qovUserAgent());
        return;
    }
    // The first one, changed in place; any further one goes.
    std::string& agent = first->second;
    constexpr std::string_view product = "Mozilla/5.0";
    if (const std::size_t at = agent.find(product); at != std::string::npos) {
        agent.replace(at, product.size(), backend_apis::customUserAgent);
    }
    headers.erase(std::next(first), last);
}

}  // namespace tolvan::browser::internals
