#include "browser/internals/CefRequestHeaderMutator.h"

#include "backend_apis/ClientConventions.h"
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
