#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "http/RequestHeaders.h"
#include "http/TextFormatter.h"

#include <QString>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

class QUrl;

namespace tolvan::http {

enum class Scheme : std::int32_t {
    File = 0,
    Http = 1,
    Https = 2,
    Ws = 3,
    Wss = 4,
    About = 5,
};

}  // namespace tolvan::http

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::http::Scheme> : ValueNameTable<tolvan::http::Scheme> {
    using E = tolvan::http::Scheme;
    static constexpr std::string_view typeName = "Scheme";
    static constexpr ValueName<E> valueNames[] = {
        {E::File, "file"}, {E::Http, "http"}, {E::Https, "https"}, {E::Ws, "ws"}, {E::Wss, "wss"}, {E::About, "about"},
    };
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::http {

std::ostream& operator<<(std::ostream& stream, const Scheme& value);

// An error in a URL; carries the URL text.
class UriError : public error_handling::TracedError {
public:
    UriError();
    UriError(std::string uri, const std::string& reason);
    UriError(std::string uri, const std::string& reason, const std::exception& root);

    const std::string& uri() const { return m_uri; }

private:
    std::string m_uri;
};

// The scheme of a scheme text, any case; UriError for another text.
Scheme toScheme(const std::string& text);
// 80 for http and ws, 443 for https and wss; UriError for file and about.
std::uint16_t defaultPort(const Scheme& scheme);

// Where requests go: scheme, host and, when known, port.
struct ServiceEndpoint {
    Scheme scheme = Scheme::Http;
    std::string host;
    std::optional<std::uint16_t> port = 80;

    friend bool operator==(const ServiceEndpoint&, const ServiceEndpoint&) = default;
};

bool operator<(const ServiceEndpoint& left, const ServiceEndpoint& right);

// A backend service on https: port 443, or the port a host text of the endpoint overrides carries
// ("127.0.0.1:8443").
ServiceEndpoint httpsEndpoint(const std::string& host);
std::ostream& operator<<(std::ostream& stream, const ServiceEndpoint& endpoint);
// "{scheme}://{host}", with ":{port}" when the port is not the scheme's default.
std::string formatText(const ServiceEndpoint& endpoint, std::string_view specification);

// A URL split into the pieces a request carries.
struct ExplodedUrl {
    ServiceEndpoint endpoint;
    QString path;
    QueryParameters query;

    friend bool operator==(const ExplodedUrl&, const ExplodedUrl&) = default;
};

std::string formatText(const ExplodedUrl& url, std::string_view specification);

// Splits a URL text; UriError when it is no URL, has an unknown scheme or lacks a host.
ExplodedUrl explodeUrl(const std::string& url);
ExplodedUrl explodeUrl(const QUrl& url);

}  // namespace tolvan::http

template <>
struct fmt::formatter<tolvan::http::ServiceEndpoint>
    : tolvan::http::internals::TextFormatter<tolvan::http::ServiceEndpoint> {
};
template <>
struct fmt::formatter<tolvan::http::ExplodedUrl> : tolvan::http::internals::TextFormatter<tolvan::http::ExplodedUrl> {
};
