/*
 * Builds the POST requests that carry usage events. The JSON body is put together first, from the
 * envelope and the optional data, and native events may add a "meta" object to it. One shared
 * function then turns the finished body into a request with its headers, endpoint, path and
 * timeout, so both kinds of event differ only in body and extra headers.
 */
#include "metrics/internals/MetricsRequests.h"

#include "backend_apis/BackendEndpoint.h"
#include "http/RequestHeaders.h"
#include "preferences/ConfigurationProvider.h"

#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <sstream>

namespace tolvan::metrics::internals::requests {
namespace {

Poco::JSON::Object metricsRequestBody(const Payload& payload, const fundamentals::Optional<Poco::JSON::Object>& data)
{
    Poco::JSON::Object body;
    // The envelope's entries stand at the top level of the body, beside "data" and not below a key
    // of their own.
    for (const auto& [key, value] : payload) {
        body.set(key, value);
    }
    // Without data the key is missing from the body; it is not written as null.
    if (data.hasValue()) {
        body.set("data", *data);
    }
    return body;
}

http::HttpRequest metricsPostRequest(std::string_view clientId, bool authorize, std::chrono::seconds timeout,
                                     const fundamentals::Optional<Headers>& headers, const Poco::JSON::Object& body)
{
    http::HttpRequest request(authorize, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.headers.insert(http::headers::contentJson);
    if (headers.hasValue()) {
        for (const auto& header : *headers) {
            request.headers.insert(header);
        }
    }
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(body, text);
    request.content = QByteArray::fromStdString(text.str());
    request.method = http::HttpMethod::Post;
    // The host is read from the configuration for each request, so nothing here holds on to an
    // earlier value.
    request.endpoint = backend_apis::http_request::backendEndpoint(
        preferences::ConfigurationProvider::instance().insightsCollectorHost(false));
    // The path has no leading slash: client "client-7" gives "clients/client-7/events".
    request.path = QString::fromStdString(fmt::format("clients/{}/events", clientId));
    request.timeout = timeout;
    request.version = http::HttpVersion::Http1_1;
    return request;
}

}  // namespace

http::HttpRequest createNativeMetricsPostRequest(std::string_view clientId, bool authorize,
                                                 std::chrono::seconds timeout, const Payload& payload,
                                                 const fundamentals::Optional<Headers>& headers,
                                                 const fundamentals::Optional<Poco::JSON::Object>& data,
                                                 const fundamentals::Optional<Meta>& meta,
                                                 const Poco::SharedPtr<Poco::JSON::Object>& campaign)
{
    Poco::JSON::Object body = metricsRequestBody(payload, data);
    // Either source is enough to create "meta"; with neither, the body has no such key.
    if (meta.hasValue() || !campaign.isNull()) {
        Poco::JSON::Object metaObject;
        if (meta.hasValue()) {
            for (const auto& [key, value] : *meta) {
                metaObject.set(key, value);
            }
        }
        // The null check has to come before the dereference, as Poco's SharedPtr throws on a null
        // one. Set last, the campaign object replaces a meta text of the same name.
        if (!campaign.isNull()) {
            metaObject.set("campaign", *campaign);
        }
        body.set("meta", metaObject);
    }
    return metricsPostRequest(clientId, authorize, timeout, headers, body);
}

http::HttpRequest createFrontendMetricsPostRequest(std::string_view clientId, bool authorize,
                                                   std::chrono::seconds timeout, const Payload& payload,
                                                   const fundamentals::Optional<Poco::JSON::Object>& data)
{
    // Page events have no way to pass extra headers, so only the content type set by the shared
    // function is added here.
    return metricsPostRequest(clientId, authorize, timeout, fundamentals::nullOpt, metricsRequestBody(payload, data));
}

}  // namespace tolvan::metrics::internals::requests
