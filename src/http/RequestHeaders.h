#pragma once

#include "fundamentals/CaseInsensitiveComparator.h"
#include "http/TextFormatter.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::http {

// Header lines of a request or a response: an ordered multimap whose names compare regardless of
// case; entries of one name keep their insertion order and a lookup finds the first of them.
class RequestHeaders : public std::multimap<std::string, std::string, fundamentals::CaseInsensitiveComparator> {
public:
    using Base = std::multimap<std::string, std::string, fundamentals::CaseInsensitiveComparator>;
    using Base::Base;
    RequestHeaders() = default;

    // Removes every entry of the name (any case) and adds the name with the value.
    void replace(const std::string& name, const std::string& value);
    // The value of the first entry of the name (any case).
    std::optional<std::string> firstValue(std::string_view name) const;
};

// Query parameters of a request, ordered like the headers. Values are held in their encoded form,
// exactly as they go on the wire: builders encode a plain value with encodeQueryValue and pass a
// value that is already encoded as it is.
class QueryParameters : public std::multimap<std::string, std::string, fundamentals::CaseInsensitiveComparator> {
public:
    using Base = std::multimap<std::string, std::string, fundamentals::CaseInsensitiveComparator>;
    using Base::Base;
    QueryParameters() = default;
    explicit QueryParameters(Base&& entries) : Base(std::move(entries)) {}

    // Adds a plain value, percent-encoded.
    void addEncoded(const std::string& name, std::string_view plainValue);
};

// Same number of entries and, taken in order, byte-for-byte equal names and values.
bool operator==(const QueryParameters& left, const QueryParameters& right);

// A plain text percent-encoded for a query value: the unreserved characters of RFC 3986 (letters,
// digits, "-", ".", "_", "~") are kept, every other byte becomes "%XX".
std::string encodeQueryValue(std::string_view plainValue);

// Header lines "{name}:{value}" joined by "\n"; values of sensitive names masked.
std::string formatText(const RequestHeaders& headers, std::string_view specification);
// "" without entries, else "?" and "name=value" (or the name alone for an empty value) joined by
// "&"; with the specification "o" the values of sensitive names are masked.
std::string formatText(const QueryParameters& query, std::string_view specification);

struct Cookie {
    std::string name;
    std::string value;
    std::optional<std::string> domain;
    std::optional<std::string> path;

    Cookie(std::string name, std::string value);
    Cookie(std::string name, std::string value, std::optional<std::string> domain, std::optional<std::string> path);

    friend bool operator==(const Cookie&, const Cookie&) = default;
};

// The value of a "Cookie" header in which the cookie `name` has the value `value`: replaced in
// place when the header has it, else appended after "; ".
std::string insertCookieIntoCookieHeader(const std::string& name, const std::string& value, const std::string& header);

extern const std::string acceptEncodingHeader;
extern const std::string userAgentHeader;
extern const std::string CookiesHeader;
extern const std::string CookiesHeaderLanguageField;

namespace headers {
extern const std::pair<std::string, std::string> acceptJson;
extern const std::pair<std::string, std::string> acceptOctetStream;
extern const std::pair<std::string, std::string> contentJson;
}  // namespace headers

}  // namespace tolvan::http

template <>
struct fmt::formatter<tolvan::http::RequestHeaders>
    : tolvan::http::internals::TextFormatter<tolvan::http::RequestHeaders> {
};
template <>
struct fmt::formatter<tolvan::http::QueryParameters>
    : tolvan::http::internals::TextFormatter<tolvan::http::QueryParameters> {
};
