#include "http/ServiceEndpoint.h"

#include "service_library/Logger.h"

#include <QUrl>
#include <QUrlQuery>

#include <fmt/format.h>

#include <ostream>
#include <string>

namespace tolvan::http {
namespace {

using service_library::Logger;

std::string uriErrorMessage(const std::string& uri, const std::string& reason)
{
    return "There is an error within the URI(" + uri + "). " + reason;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const Scheme& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

UriError::UriError() : TracedError("There is an error within the URI, but not supplied.") {}

UriError::UriError(std::string uri, const std::string& reason)
    : TracedError(uriErrorMessage(uri, reason)), m_uri(std::move(uri))
{
}

UriError::UriError(std::string uri, const std::string& reason, const std::exception& root)
    : TracedError(uriErrorMessage(uri, reason), root), m_uri(std::move(uri))
{
}

Scheme toScheme(const std::string& text)
{
    const std::string lowered = QString::fromStdString(text).toLower().toStdString();
    using Traits = fundamentals::enum_traits::EnumTraits<Scheme>;
    if (const auto scheme = Traits::tryFromValueName(lowered)) {
        return *scheme;
    }
    throw UriError(text, "Failed to determine the correct service endpoint scheme.");
}

ServiceEndpoint httpsEndpoint(const std::string& host)
{
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && colon + 1 < host.size() && host.find(']', colon) == std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        if (digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
            const unsigned long port = std::stoul(digits);
            if (port > 0 && port <= 65535) {
                return ServiceEndpoint{Scheme::Https, host.substr(0, colon), static_cast<std::uint16_t>(port)};
            }
        }
    }
    return ServiceEndpoint{Scheme::Https, host, std::uint16_t{443}};
}

std::uint16_t defaultPort(const Scheme& scheme)
{
    switch (scheme) {
    case Scheme::Http:
    case Scheme::Ws:
        return 80;
    case Scheme::Https:
    case Scheme::Wss:
        return 443;
    default:
        throw UriError(fmt::format("{}", scheme), "The scheme does not support various ports.");
    }
}

bool operator<(const ServiceEndpoint& left, const ServiceEndpoint& right)
{
    if (left.scheme != right.scheme) {
        return static_cast<int>(left.scheme) < static_cast<int>(right.scheme);
    }
    if (left.host != right.host) {
        return left.host < right.host;
    }
    if (!left.port) {
        return false;
    }
    return !right.port || *left.port < *right.port;
}

std::string formatText(const ServiceEndpoint& endpoint, std::string_view)
{
    if (!endpoint.port || *endpoint.port == defaultPort(endpoint.scheme)) {
        return fmt::format("{}://{}", endpoint.scheme, endpoint.host);
    }
    return fmt::format("{}://{}:{}", endpoint.scheme, endpoint.host, *endpoint.port);
}

std::ostream& operator<<(std::ostream& stream, const ServiceEndpoint& endpoint)
{
    return stream << formatText(endpoint, {});
}

std::string formatText(const ExplodedUrl& url, std::string_view specification)
{
    return fmt::format("{}/{}{}", url.endpoint, url.path.toStdString(), formatText(url.query, specification));
}

ExplodedUrl explodeUrl(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.isValid()) {
        throw UriError(url, "Failed to identify the string as a URL.");
    }
    return explodeUrl(parsed);
}

ExplodedUrl explodeUrl(const QUrl& url)
{
    const std::string text = url.toString().toStdString();
    if (!url.isValid()) {
        throw UriError(text, "Failed to identify the string as a URL.");
    }
    ExplodedUrl exploded;
    exploded.endpoint.scheme = toScheme(url.scheme().toStdString());
    exploded.endpoint.host = url.host(QUrl::FullyDecoded).toStdString();
    if (exploded.endpoint.host.empty() && exploded.endpoint.scheme != Scheme::File) {
        throw UriError(text, "URL is missing the domain");
    }
    if (exploded.endpoint.scheme == Scheme::File) {
        exploded.endpoint.port.reset();
    } else if (exploded.endpoint.scheme == Scheme::About) {
        Logger::Warning("No default port found for scheme '{}'.", exploded.endpoint.scheme);
        const int port = url.port();
        exploded.endpoint.port.reset();
        if (port >= 1) {
            exploded.endpoint.port = static_cast<std::uint16_t>(port);
        }
    } else {
        exploded.endpoint.port = static_cast<std::uint16_t>(url.port(defaultPort(exploded.endpoint.scheme)));
    }
    exploded.path = url.path(QUrl::FullyEncoded);
    if (!exploded.path.isEmpty()) {
        exploded.path.remove(0, 1);
    }
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyEncoded)) {
        exploded.query.emplace(name.toStdString(), value.toStdString());
    }
    return exploded;
}

}  // namespace tolvan::http
