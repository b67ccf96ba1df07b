#include "http/HttpStatusCode.h"

#include "fundamentals/EnumTraits.h"

#include <QNetworkReply>

#include <fmt/format.h>

#include <array>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace tolvan::http {
namespace {

struct StatusCodeRow {
    int code;
    std::string_view reason;
};

constexpr std::array statusCodeRows = {
    StatusCodeRow{100, "Continue"},
    StatusCodeRow{101, "Switching Protocols"},
    StatusCodeRow{102, "Processing"},
    StatusCodeRow{103, "Early Hints"},
    StatusCodeRow{200, "OK"},
    StatusCodeRow{201, "Created"},
    StatusCodeRow{202, "Accepted"},
    StatusCodeRow{203, "Non-authoritative Information"},
    StatusCodeRow{204, "No Content"},
    StatusCodeRow{205, "Reset Content"},
    StatusCodeRow{206, "Partial Content"},
    StatusCodeRow{207, "Multi Status"},
    StatusCodeRow{208, "Already Reported"},
    StatusCodeRow{226, "IM Used"},
    StatusCodeRow{300, "Multiple Choice"},
    StatusCodeRow{301, "Moved Permanently"},
    StatusCodeRow{302, "Found"},
    StatusCodeRow{303, "See Other"},
    StatusCodeRow{304, "Not Modified"},
    StatusCodeRow{305, "Use Proxy"},
    StatusCodeRow{307, "Temporary Redirect"},
    StatusCodeRow{308, "Permanent Redirect"},
    StatusCodeRow{400, "Bad Request"},
    StatusCodeRow{401, "Unauthorized"},
    StatusCodeRow{402, "Payment Required"},
    StatusCodeRow{403, "Forbidden"},
    StatusCodeRow{404, "Not Found"},
    StatusCodeRow{405, "Method Not Allowed"},
    StatusCodeRow{406, "Not Acceptable"},
    StatusCodeRow{407, "Proxy Authentication Required"},
    StatusCodeRow{408, "Request Timeout"},
    StatusCodeRow{409, "Conflict"},
    StatusCodeRow{410, "Gone"},
    StatusCodeRow{411, "Length Required"},
    StatusCodeRow{412, "Precondition Failed"},
    StatusCodeRow{413, "Payload Too Large"},
    StatusCodeRow{414, "URI Too Long"},
    StatusCodeRow{415, "Unsupported Media Type"},
    StatusCodeRow{416, "Range Not Satisfiable"},
    StatusCodeRow{417, "Expectation Failed"},
    StatusCodeRow{418, "I'm A Teapot"},
    StatusCodeRow{421, "Misdirected Request"},
    StatusCodeRow{422, "Unprocessable Entity"},
    StatusCodeRow{423, "Locked"},
    StatusCodeRow{424, "Failed Dependency"},
    StatusCodeRow{425, "Too Early"},
    StatusCodeRow{426, "Upgrade Required"},
    StatusCodeRow{428, "Precondition Required"},
    StatusCodeRow{429, "Too Many Requests"},
    StatusCodeRow{431, "Request Header Fields Too Large"},
    StatusCodeRow{451, "Unavailable For Legal Reasons"},
    StatusCodeRow{500, "Internal Server Error"},
    StatusCodeRow{501, "Not Implemented"},
    StatusCodeRow{502, "Bad Gateway"},
    StatusCodeRow{503, "Service Unavailable"},
    StatusCodeRow{504, "Gateway Timeout"},
    StatusCodeRow{505, "HTTP Version Not Supported"},
    StatusCodeRow{506, "Variant Also Negotiates"},
    StatusCodeRow{507, "Insufficient Storage"},
    StatusCodeRow{508, "Loop Detected"},
    StatusCodeRow{510, "Not Extended"},
    StatusCodeRow{511, "Network Authentication Required"},
    StatusCodeRow{529, "Site Is Overloaded"},
};

const StatusCodeRow* findStatusCodeRow(int code)
{
    for (const StatusCodeRow& row : statusCodeRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

HttpStatusCode toHttpStatusCode(int code)
{
    if (findStatusCodeRow(code) == nullptr) {
        throw std::logic_error(fmt::format("Failed to covert '{}' to an HTTP status code.", code));
    }
    return static_cast<HttpStatusCode>(code);
}

fundamentals::Optional<HttpStatusCode> tryParseHttpStatusCodeAttribute(const QNetworkReply& reply)
{
    const QVariant attribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!attribute.isValid()) {
        return fundamentals::nullOpt;
    }
    bool isNumber = false;
    const int code = attribute.toInt(&isNumber);
    if (!isNumber) {
        return fundamentals::nullOpt;
    }
    try {
        return toHttpStatusCode(code);
    } catch (const std::logic_error&) {
        return fundamentals::nullOpt;
    }
}

std::string httpStatusCodeMessage(const HttpStatusCode& code)
{
    const StatusCodeRow* row = findStatusCodeRow(toInt(code));
    if (row == nullptr) {
        fundamentals::enum_traits::internals::throwUnrecognisedEnumerator("HttpStatusCode",
                                                                          static_cast<long long>(toInt(code)));
    }
    return std::string(row->reason);
}

std::string formatText(const HttpStatusCode& code, std::string_view specification)
{
    if (specification == "c") {
        return std::to_string(toInt(code));
    }
    if (specification == "m") {
        return httpStatusCodeMessage(code);
    }
    if (specification.empty() || specification == "f") {
        return fmt::format("{} - {}", toInt(code), httpStatusCodeMessage(code));
    }
    throw fmt::format_error("Unknown format specifier for HttpStatusCode.");
}

std::ostream& operator<<(std::ostream& stream, const HttpStatusCode& code)
{
    return stream << formatText(code, {});
}

}  // namespace tolvan::http
