#include "backend_apis/UsersApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "http/RequestSender.h"
#include "preferences/ConfigurationProvider.h"
#include "json/Serializer.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <chrono>
#include <sstream>

namespace tolvan::backend_apis {

namespace http_request::internal {

http::HttpRequest createUserPropertyRequest(std::uint64_t userId, const std::string& name)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.endpoint = backendEndpoint(preferences::ConfigurationProvider::instance().usersHost(false));
    request.path = QString::fromStdString(
        fmt::format("users/{}/clients/{}/properties/{}", userId,
                    pathSegment(fundamentals::constants::environment::tolvanClientClientId()), pathSegment(name)));
    request.version = http::HttpVersion::Http1_1;
    request.timeout = std::chrono::seconds(10);
    return request;
}

http::HttpRequest createGetUserPropertyRequest(std::uint64_t userId, const std::string& name)
{
    http::HttpRequest request = createUserPropertyRequest(userId, name);
    request.method = http::HttpMethod::Get;
    request.headers.insert(http::headers::acceptJson);
    request.useETagCache = true;
    return request;
}

http::HttpRequest createSetUserPropertyRequest(std::uint64_t userId, const std::string& name, const std::string& value)
{
    http::HttpRequest request = createUserPropertyRequest(userId, name);
    Poco::JSON::Object body;
    body.set("value", value);
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(body, text);
    request.content = QByteArray::fromStdString(text.str());
    request.method = http::HttpMethod::Post;
    request.headers.insert(http::headers::contentJson);
    return request;
}

}  // namespace http_request::internal

UsersApiInterface::~UsersApiInterface() = default;

UsersApi::UsersApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort)
    : ResponseFetcher(sender, abort)
{
}

UsersApi::~UsersApi() = default;

fundamentals::Optional<std::string> UsersApi::property(const std::string& name)
{
    const std::uint64_t userId = m_sender.userId();
    http::HttpRequest request = http_request::internal::createGetUserPropertyRequest(userId, name);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    if (m_abort || (response.statusCode.hasValue() && static_cast<int>(*response.statusCode) == 404)) {
        return fundamentals::nullOpt;
    }
    const std::string body = response.content.toStdString();
    if (!response.statusCode.hasValue() || static_cast<int>(*response.statusCode) != 200) {
        throw error_handling::TracedError(fmt::format("Fetching property '{}' for user {} failed with code '{}': {}",
                                                      name, userId, http_request::statusText(response), body));
    }
    Poco::JSON::Object::Ptr root;
    if (!json::Serializer::DeserializeFromBuffer(root, body)) {
        throw error_handling::TracedError(fmt::format("Failed to deserialize user property response: '{}'.", body));
    }
    if (root.isNull()) {
        throw error_handling::TracedError(
            fmt::format("Deserialized user property response but the root object is null, '{}'.", body));
    }
    try {
        const Poco::Dynamic::Var value = root->get("value");
        if (!value.isString()) {
            throw Poco::BadCastException("The property value is not a string.");
        }
        return value.extract<std::string>();
    } catch (const std::exception& error) {
        throw error_handling::TracedError(
            fmt::format("Failed to retrieve the value of property '{}' for user {}: {}", name, userId, body), error);
    }
}

void UsersApi::setProperty(const std::string& name, const std::string& value)
{
    const std::uint64_t userId = m_sender.userId();
    http::HttpRequest request = http_request::internal::createSetUserPropertyRequest(userId, name, value);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    if (m_abort || (response.statusCode.hasValue() && static_cast<int>(*response.statusCode) == 204)) {
        return;
    }
    throw error_handling::TracedError(
        fmt::format("Storing property '{}' value '{}' for user {} failed with code {}: {}", name, value, userId,
                    http_request::statusText(response), response.content.toStdString()));
}

}  // namespace tolvan::backend_apis
