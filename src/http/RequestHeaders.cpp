#include "http/RequestHeaders.h"

#include "logging/Obfuscation.h"

#include <fmt/format.h>

#include <algorithm>

namespace tolvan::http {

const std::string acceptEncodingHeader = "Accept-Encoding";
const std::string userAgentHeader = "User-Agent";
const std::string CookiesHeader = "Cookie";
const std::string CookiesHeaderLanguageField = "qov_language";

namespace headers {
const std::pair<std::string, std::string> acceptJson{"Accept", "application/json"};
const std::pair<std::string, std::string> acceptOctetStream{"Accept", "application/octet-stream"};
const std::pair<std::string, std::string> contentJson{"Content-Type", "application/json"};
}  // namespace headers

void RequestHeaders::replace(const std::string& name, const std::string& value)
{
    erase(name);
    emplace(name, value);
}

std::optional<std::string> RequestHeaders::firstValue(std::string_view name) const
{
    const std::string key(name);
    const auto found = lower_bound(key);
    if (found == end() || key_comp()(key, found->first)) {
        return std::nullopt;
    }
    return found->second;
}

void QueryParameters::addEncoded(const std::string& name, std::string_view plainValue)
{
    emplace(name, encodeQueryValue(plainValue));
}

bool operator==(const QueryParameters& left, const QueryParameters& right)
{
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](const auto& one, const auto& other) {
               return one.first == other.first && one.second == other.second;
           });
}

std::string encodeQueryValue(std::string_view plainValue)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(plainValue.size());
    for (const char character : plainValue) {
        const auto byte = static_cast<unsigned char>(character);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded.push_back(character);
        } else {
            encoded.push_back('%');
            encoded.push_back(hexDigits[byte >> 4]);
            encoded.push_back(hexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string formatText(const RequestHeaders& headers, std::string_view)
{
    std::string text;
    for (const auto& [name, value] : headers) {
        if (!text.empty()) {
            text += '\n';
        }
        text += name;
        text += ':';
        text += logging::obfuscation::maskSecretValue(name, value);
    }
    return text;
}

std::string formatText(const QueryParameters& query, std::string_view specification)
{
    if (!specification.empty() && specification != "o") {
        throw fmt::format_error("Unknown format specifier for QueryParameters.");
    }
    const bool masked = specification == "o";
    std::string text;
    for (const auto& [name, value] : query) {
        text += text.empty() ? '?' : '&';
        text += name;
        if (!value.empty()) {
            text += '=';
            text += masked ? logging::obfuscation::maskSecretValue(name, value) : value;
        }
    }
    return text;
}

Cookie::Cookie(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}

Cookie::Cookie(std::string name, std::string value, std::optional<std::string> domain, std::optional<std::string> path)
    : name(std::move(name)), value(std::move(value)), domain(std::move(domain)), path(std::move(path))
{
}

std::string insertCookieIntoCookieHeader(const std::string& name, const std::string& value, const std::string& header)
{
    // Built in one string: the browser's requests to the client's services all pass here.
    std::string cookie;
    cookie.reserve(name.size() + 1 + value.size());
    cookie.append(name).append(1, '=').append(value);
    const auto position = header.find(cookie.data(), 0, name.size() + 1);
    if (position == std::string::npos) {
        if (header.empty()) {
            return cookie;
        }
        std::string result;
        result.reserve(header.size() + 2 + cookie.size());
        result.append(header).append("; ").append(cookie);
        return result;
    }
    const auto separator = header.find(';', position);
    std::string result;
    result.reserve(header.size() + cookie.size());
    result.append(header, 0, position).append(cookie);
    if (separator != std::string::npos) {
        result.append(header, separator, std::string::npos);
    }
    return result;
}

}  // namespace tolvan::http
