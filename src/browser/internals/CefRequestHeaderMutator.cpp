#include "browser/internals/CefRequestHeaderMutator.h"

#include "backend_apis/ClientConventions.h"
#include "browser/internals/RequestClassification.h"
#include "communication/Actions.h"
#include "fundamentals/Language.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/LogChannels.h"
#include "http/RequestHeaders.h"
#include "http/internals/HttpClient.h"
#include "preferences/Preferences.h"
#include "service_library/Logger.h"

namespace tolvan::browser::internals {

using service_library::Logger;

namespace {

// Replaces every header of that name by one with the value.
void replaceHeader(engine::HeaderMap& headers, const std::string& name, const std::string& value)
{
    headers.erase(name);
    headers.emplace(name, value);
}

}  // namespace

CefRequestHeaderMutator::CefRequestHeaderMutator(CookieWriter writer) : m_cookieWriter(std::move(writer)) {}

void CefRequestHeaderMutator::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void CefRequestHeaderMutator::visit(const communication::ClientLanguageChangedAction& action)
{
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

void CefRequestHeaderMutator::AttachLanguageCookie(engine::HeaderMap& headers)
{
    AttachLanguageCookie(headers, preferences::provider::clientLanguage().code());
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
    const auto existing = headers.find(http::userAgentHeader);
    if (existing == headers.end()) {
        Logger::Warning("Base CEF User-Agent not available, adding default one.");
        headers.emplace(http::userAgentHeader, backend_apis::qovUserAgent());
        return;
    }
    std::string agent = existing->second;
    const std::string product = "Mozilla/5.0";
    if (const std::size_t at = agent.find(product); at != std::string::npos) {
        agent.replace(at, product.size(), backend_apis::customUserAgent);
    }
    replaceHeader(headers, http::userAgentHeader, agent);
}

}  // namespace tolvan::browser::internals
