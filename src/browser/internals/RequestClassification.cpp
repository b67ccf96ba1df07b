#include "browser/internals/RequestClassification.h"

#include "browser/PageResource.h"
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

// Without copies: outside sub-frame documents are compared with every prefix of the allow-list.
bool classificationStartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return Poco::Ascii::toLower(a) == Poco::Ascii::toLower(b);
           });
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
bool classificationHostMatches(const std::string& configured, const std::string& host, const std::string& port)
{
    if (configured.size() == host.size()) {
        return Poco::icompare(configured, host) == 0;
    }
    return configured.size() == host.size() + port.size() && Poco::icompare(configured, 0, host.size(), host) == 0 &&
           configured.compare(host.size(), port.size(), port) == 0;
}

// The own domains of each environment, as ownDomainsOf gives them, without building a list per
// request; empty for an unknown environment value.
std::array<std::string_view, 3> classificationOwnDomains(EnvironmentType environment)
{
    switch (environment) {
    case EnvironmentType::Test:
        return {classificationMakerWebDomain, classificationProductDomain, classificationTestDomain};
    case EnvironmentType::Development:
        return {classificationMakerWebDomain, classificationProductDomain, classificationDevelopmentDomain};
    case EnvironmentType::Preproduction:
        return {classificationMakerWebDomain, classificationProductDomain, classificationPreproductionDomain};
    case EnvironmentType::Production:
        return {classificationMakerWebDomain, classificationServicesDomain, classificationProductDomain};
    }
    return {};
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

namespace {

bool classificationInOwnDomains(const std::string& host, EnvironmentType environment)
{
    const std::array<std::string_view, 3> domains = classificationOwnDomains(environment);
    if (domains.front().empty()) {
        Logger::Warning("Unknown environment type: '{}'.", environment);
        return false;
    }
    return std::any_of(domains.begin(), domains.end(),
                       [&](std::string_view domain) { return classificationHostInDomain(host, domain); });
}

}  // namespace

bool isQovDomain(const Poco::URI& uri)
{
    const std::string& host = uri.getHost();
    if (host.empty()) {
        return false;
    }
    const std::string port = ":" + std::to_string(uri.getPort());
    return preferences::ConfigurationProvider::instance().anyHost([&](const std::string& configured) {
        return classificationHostMatches(configured, host, port);
    }) || classificationInOwnDomains(host, service_library::EnvironmentSettings::GetEnvironment());
}

bool isQovDomain(const Poco::URI& uri, EnvironmentType environment, const std::set<std::string>& serviceHosts)
{
    const std::string& host = uri.getHost();
    if (host.empty()) {
        return false;
    }
    const std::string port = ":" + std::to_string(uri.getPort());
    return std::any_of(
               serviceHosts.begin(), serviceHosts.end(),
               [&](const std::string& configured) { return classificationHostMatches(configured, host, port); }) ||
           classificationInOwnDomains(host, environment);
}

std::optional<std::vector<std::string>> ownDomainsOf(EnvironmentType environment)
{
    const std::array<std::string_view, 3> domains = classificationOwnDomains(environment);
    if (domains.front().empty()) {
        return std::nullopt;
    }
    return std::vector<std::string>(domains.begin(), domains.end());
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
    return shouldAttachAccessToken(uri, isQovDomain(uri));
}

bool shouldAttachAccessToken(const Poco::URI& uri, bool ownDomain)
{
    return (uri.getScheme() == "https" || uri.getScheme() == "http") && ownDomain;
}

bool isRequestAllowed(const engine::ResourceRequest& request)
{
    Poco::URI uri;
    try {
        uri = Poco::URI(request.url);
    } catch (const Poco::Exception&) {
        return false;
    }
    return isRequestAllowed(request, uri, isQovDomain(uri));
}

bool isRequestAllowed(const engine::ResourceRequest& request, const Poco::URI& uri, bool ownDomain)
{
    if (request.type == engine::ResourceType::MainFrame) {
        return uri.getScheme() == "file";
    }
    if (uri.getScheme() == "file" || ownDomain) {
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
                        LazyMaskedUrl{request.url});
}

namespace {

// The parts between the marker and the next "/" after it: the marker's own word and its value.
// Counted, with the second one kept, without copies.
struct GameClaimSegment {
    std::size_t parts = 0;
    std::string_view value;
};

GameClaimSegment gameClaimSegment(std::string_view url, std::string_view marker)
{
    const std::size_t at = url.find(marker);
    const std::size_t valueStart = at + marker.size();
    const std::size_t end = url.find('/', valueStart);
    const std::string_view segment = url.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    GameClaimSegment result;
    std::size_t start = 0;
    while (start <= segment.size()) {
        const std::size_t slash = segment.find('/', start);
        const std::string_view part =
            segment.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!part.empty() && ++result.parts == 2) {
            result.value = part;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return result;
}

}  // namespace

GameClaimParts gameClaimPartsOf(const std::string& url)
{
    GameClaimParts claim;
    if (url.find("/users/") != std::string::npos) {
        const GameClaimSegment user = gameClaimSegment(url, "/users/");
        if (user.parts == 2) {
            Poco::UInt64 id = 0;
            if (std::all_of(user.value.begin(), user.value.end(),
                            [](unsigned char c) { return c >= '0' && c <= '9'; }) &&
                Poco::NumberParser::tryParseUnsigned64(std::string(user.value), id)) {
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
    const GameClaimSegment release = gameClaimSegment(url, "/releases/");
    bool valid = release.parts == 2;
    if (valid) {
        try {
            claim.releaseKey = fundamentals::GameReleaseKey::fromText(release.value).str();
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

bool isTrustedDocument(const std::string& address)
{
    if (address.empty()) {
        return false;
    }
    try {
        const Poco::URI uri(address);
        return uri.getScheme() == "file" || (uri.getScheme() == "https" && isQovDomain(uri)) ||
               page_resource::isPageResource(address);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tolvan::browser::internals
