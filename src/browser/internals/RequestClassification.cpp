#include "browser/internals/RequestClassification.h"

#include "browser/internals/MaskedUrl.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"

#include <Poco/Ascii.h>
#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvan::browser::internals {

using service_library::Logger;
using EnvironmentType = service_library::EnvironmentSettings::EnvironmentType;

namespace {

// The domains of the maker, of its services and of the product, and one per environment outside
// production. Placeholders of the reserved ".invalid" domain stand where a deployment puts its own.
constexpr std::string_view classificationMakerWebDomain = "qov.invalid";
constexpr std::string_view classificationServicesDomain = "qovservices.invalid";
constexpr std::string_view classificationProductDomain = "tolvan.invalid";
constexpr std::string_view classificationTestDomain = "test.tolvan-environments.invalid";
constexpr std::string_view classificationDevelopmentDomain = "dev.tolvan-environments.invalid";
constexpr std::string_view classificationPreproductionDomain = "preprod.tolvan-environments.invalid";

// Outside addresses that may show in the client's frames: video embeds and players, captcha
// services, social widgets and payment gateways (live and sandbox).
constexpr std::array<std::string_view, 17> classificationAllowedPrefixes = {
    "https://www.videos.invalid/embed/",
    "http://www.videos.invalid/embed/",
    "https://player.livestream.invalid/",
    "http://player.livestream.invalid/",
    "http://player.videohost.invalid/video/",
    "https://player.videohost.invalid/video/",
    "https://www.captcha-owner.invalid/recaptcha/",
    "https://www.captcha-service.invalid/",
    "https://static.social-one.invalid/",
    "https://www.social-one.invalid/tr",
    "https://platform.social-two.invalid/widgets",
    "https://gateway.cards.invalid/api/",
    "https://payments.cards.invalid/",
    "https://www.payservice.invalid/",
    "https://gateway.sandbox.cards.invalid/api/",
    "https://payments.sandbox.cards.invalid/",
    "https://www.sandbox.payservice.invalid/",
};
constexpr std::string_view classificationAllowedHostFragment = ".paysecond.invalid";
constexpr std::string_view classificationReferrerTrigger = "videos.invalid";
constexpr std::string_view classificationSubstituteReferrer = "http://www.qov.invalid/";

bool classificationStartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           Poco::icompare(std::string(text.substr(0, prefix.size())), std::string(prefix)) == 0;
}

// The domains are written in lower case.
bool classificationHostInDomain(const std::string& host, std::string_view domain)
{
    const auto endsWithDomain = [&] {
        const std::size_t start = host.size() - domain.size();
        for (std::size_t index = 0; index < domain.size(); ++index) {
            if (Poco::Ascii::toLower(host[start + index]) != domain[index]) {
                return false;
            }
        }
        return true;
    };
    if (host.size() == domain.size()) {
        return endsWithDomain();
    }
    return host.size() > domain.size() + 1 && host[host.size() - domain.size() - 1] == '.' && endsWithDomain();
}

// Compared without copies: every request of every page asks.
bool classificationConfiguredHost(const Poco::URI& uri, const std::set<std::string>& serviceHosts)
{
    const std::string& host = uri.getHost();
    const std::string port = ":" + std::to_string(uri.getPort());
    return std::any_of(serviceHosts.begin(), serviceHosts.end(), [&](const std::string& configured) {
        if (configured.size() == host.size()) {
            return Poco::icompare(configured, host) == 0;
        }
        return configured.size() == host.size() + port.size() &&
               Poco::icompare(configured, 0, host.size(), host) == 0 &&
               configured.compare(host.size(), port.size(), port) == 0;
    });
}

}  // namespace

bool isSupportedProtocol(const Poco::URI& uri)
{
    static constexpr std::array<std::string_view, 6> schemes = {"http", "https", "file", "blob", "about", "qovtolvan"};
    const std::string& scheme = uri.getScheme();
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

bool isQovOrTolvanDomain(const std::string& host)
{
    return classificationHostInDomain(host, classificationMakerWebDomain) ||
           classificationHostInDomain(host, classificationProductDomain);
}

bool isQovDomain(const Poco::URI& uri)
{
    return isQovDomain(uri, service_library::EnvironmentSettings::GetEnvironment(),
                       preferences::ConfigurationProvider::instance().allHosts());
}

bool isQovDomain(const Poco::URI& uri, EnvironmentType environment, const std::set<std::string>& serviceHosts)
{
    const std::string& host = uri.getHost();
    if (host.empty()) {
        return false;
    }
    if (classificationConfiguredHost(uri, serviceHosts)) {
        return true;
    }
    const std::optional<std::vector<std::string>> domains = ownDomainsOf(environment);
    if (!domains) {
        Logger::Warning("Unknown environment type: '{}'.", environment);
        return false;
    }
    return std::any_of(domains->begin(), domains->end(),
                       [&](const std::string& domain) { return classificationHostInDomain(host, domain); });
}

std::optional<std::vector<std::string>> ownDomainsOf(EnvironmentType environment)
{
    const std::string maker(classificationMakerWebDomain);
    const std::string product(classificationProductDomain);
    switch (environment) {
    case EnvironmentType::Test:
        return std::vector<std::string>{maker, product, std::string(classificationTestDomain)};
    case EnvironmentType::Development:
        return std::vector<std::string>{maker, product, std::string(classificationDevelopmentDomain)};
    case EnvironmentType::Preproduction:
        return std::vector<std::string>{maker, product, std::string(classificationPreproductionDomain)};
    case EnvironmentType::Production:
        return std::vector<std::string>{maker, std::string(classificationServicesDomain), product};
    }
    return std::nullopt;
}

std::vector<std::string> languageCookieDomains(EnvironmentType environment)
{
    switch (environment) {
    case EnvironmentType::Test:
        return {std::string(classificationTestDomain)};
    case EnvironmentType::Development:
        return {std::string(classificationDevelopmentDomain)};
    case EnvironmentType::Preproduction:
        return {std::string(classificationPreproductionDomain)};
    case EnvironmentType::Production:
        return {std::string(classificationMakerWebDomain), std::string(classificationServicesDomain)};
    }
    return {};
}

bool shouldAttachAccessToken(const Poco::URI& uri)
{
    return (uri.getScheme() == "https" || uri.getScheme() == "http") && isQovDomain(uri);
}

bool isRequestAllowed(const engine::ResourceRequest& request)
{
    Poco::URI uri;
    try {
        uri = Poco::URI(request.url);
    } catch (const Poco::Exception&) {
        return false;
    }
    if (request.type == engine::ResourceType::MainFrame) {
        return uri.getScheme() == "file";
    }
    if (uri.getScheme() == "file" || isQovDomain(uri)) {
        return true;
    }
    if (request.type == engine::ResourceType::SubFrame) {
        const std::string text = uri.toString();
        return std::any_of(
                   classificationAllowedPrefixes.begin(), classificationAllowedPrefixes.end(),
                   [&](std::string_view prefix) { return classificationStartsWithIgnoringCase(text, prefix); }) ||
               Poco::toLower(uri.getHost()).find(classificationAllowedHostFragment) != std::string::npos;
    }
    return true;
}

void AttachReferrer(engine::ResourceRequest& request)
{
    if (!request.referrer.empty() || request.url.find(classificationReferrerTrigger) == std::string::npos) {
        return;
    }
    request.referrer = std::string(classificationSubstituteReferrer);
    Logger::ChannelInfo("CefRequests", "Setting ReferrerURL '{}' for the request '{}'.", request.referrer,
                        maskedUrl(request.url));
}

namespace {

// The parts between the marker and the next "/" after it: the marker's own word and its value.
std::vector<std::string> gameClaimSegment(const std::string& url, const std::string& marker)
{
    const std::size_t at = url.find(marker);
    const std::size_t valueStart = at + marker.size();
    const std::size_t end = url.find('/', valueStart);
    const std::string segment = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= segment.size()) {
        const std::size_t slash = segment.find('/', start);
        const std::string part = segment.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

}  // namespace

GameClaimParts gameClaimPartsOf(const std::string& url)
{
    GameClaimParts claim;
    if (url.find("/users/") != std::string::npos) {
        const std::vector<std::string> parts = gameClaimSegment(url, "/users/");
        if (parts.size() == 2) {
            Poco::UInt64 id = 0;
            if (Poco::NumberParser::tryParseUnsigned64(parts[1], id) &&
                std::all_of(parts[1].begin(), parts[1].end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
                claim.userId = id;
            }
        } else {
            Logger::Error("Request contains /users/ component, but no value for it: '{}'.", maskedUrl(url));
        }
    }
    if (url.find("/releases/") == std::string::npos) {
        Logger::Error("Game claim request doesn't contain game release key: '{}'.", maskedUrl(url));
        return claim;
    }
    const std::vector<std::string> parts = gameClaimSegment(url, "/releases/");
    bool valid = parts.size() == 2;
    if (valid) {
        try {
            claim.releaseKey = fundamentals::GameReleaseKey(parts[1]).str();
        } catch (const std::exception&) {
            valid = false;
        }
    }
    if (!valid) {
        claim.releaseKey.clear();
        Logger::Error("Game claim request contains /claim/ component, but no value for it: '{}'.", maskedUrl(url));
    }
    return claim;
}

}  // namespace tolvan::browser::internals
