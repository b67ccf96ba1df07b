#include "backend_apis/ExternalAccountsApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "logging/Obfuscation.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/Object.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <fmt/format.h>

#include <QString>

#include <chrono>
#include <set>
#include <string>

namespace tolvan::backend_apis {

using fundamentals::SupportedPlatform;

namespace {

LinkedExternalAccount linkedExternalAccountFromJson(std::uint64_t userId, const Poco::JSON::Object& pocoObject);

}  // namespace

namespace external_accounts {

// The answers of these endpoints carry the other platform's tokens under "auth_data" and
// "access_token": a text that names them, or any other secret, is shown masked whole.
std::string contentText(const std::string& content)
{
    return logging::obfuscation::maskSensitiveText(content);
}

void throwIfInvalidExternalPlatform(const SupportedPlatform& platform)
{
    if (!fundamentals::isValidExternalPlatform(platform)) {
        throw error_handling::TracedError(fmt::format("Given external platform ({}) isn't valid.", platform.str()));
    }
}

void verifyResponse(const http::HttpRequest& request, const http::HttpResponse& response, const std::set<int>& accepted)
{
    const std::string content = contentText(response.content.toStdString());
    if (!response.statusCode.hasValue()) {
        throw http::synchronous_request::UnexpectedHttpStatus(
            fmt::format("Unexpected status in external accounts response [id: {}, content: {}, code: unknown].",
                        request.requestId(), content),
            fundamentals::nullOpt);
    }
    const int code = static_cast<int>(*response.statusCode);
    if (accepted.contains(code)) {
        service_library::Logger::Notice("External accounts response [{}] treated as success (HTTP {}).",
                                        request.requestId(), code);
        return;
    }
    if (code < 200 || code > 299) {
        throw http::synchronous_request::UnexpectedHttpStatus(
            fmt::format("Unexpected status in external accounts response [id: {}, content: {}, code: {}].",
                        request.requestId(), content, code),
            response.statusCode);
    }
}

}  // namespace external_accounts

namespace {

LinkedExternalAccount linkedExternalAccountFromJson(std::uint64_t userId, const Poco::JSON::Object& pocoObject)
{
    const json::Object object = json::Object::fromPoco(pocoObject);
    LinkedExternalAccount account;
    account.userId = userId;
    account.platform = SupportedPlatform(object.get<std::string>("platform", "extracting platform"));
    account.externalUserId = object.get<std::string>("external_user_id", "extracting user id");
    account.loginDate = LinkedExternalAccount::TimePoint(
        std::chrono::seconds(object.get<std::uint32_t>("login_date", "extracting login date")));
    account.userName = object.get<fundamentals::Optional<std::string>>("username", "extracting username");
    account.trusted = object.get<bool>("trusted", "extracting trusted field");
    if (account.userId == 0) {
        throw error_handling::TracedError("An external account needs the id of the user it belongs to.");
    }
    if (account.externalUserId.empty()) {
        throw error_handling::TracedError(
            fmt::format("The external account of platform '{}' has no user id.", account.platform.str()));
    }
    return account;
}

}  // namespace

namespace http_request {

http::HttpRequest externalAccountsRequest(http::HttpMethod method, const std::string& path,
                                          std::chrono::seconds timeout)
{
    http::HttpRequest request(http::HttpRequest::Priority::High,
                              http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal);
    request.method = method;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = backendEndpoint(preferences::ConfigurationProvider::instance().externalAccountsHost(false));
    request.path = QString::fromStdString(path);
    request.timeout = timeout;
    return request;
}

http::HttpRequest getExternalAccountRequest(std::uint64_t userId, const SupportedPlatform& platform)
{
    return externalAccountsRequest(
        http::HttpMethod::Get, fmt::format("users/{}/platform_login_sessions/{}", userId, pathSegment(platform.str())),
        std::chrono::seconds(10));
}

}  // namespace http_request

ExternalAccountsApi::ExternalAccountsApi(http::AuthenticatedRequestSender& sender,
                                         const fundamentals::AbortSignal& abort)
    : ResponseFetcher(sender, abort)
{
}

ExternalAccountsApi::~ExternalAccountsApi() = default;

LinkedExternalAccount ExternalAccountsApi::getExternalAccount(const SupportedPlatform& platform)
{
    external_accounts::throwIfInvalidExternalPlatform(platform);
    http::HttpRequest request = http_request::getExternalAccountRequest(m_sender.userId(), platform);
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    external_accounts::verifyResponse(request, response, {});
    const std::string body = response.content.toStdString();
    Poco::JSON::Object::Ptr object;
    if (!json::Serializer::DeserializeFromBuffer(object, body)) {
        throw error_handling::TracedError(fmt::format("Deserializing external account for platform '{}' failed, "
                                                      "content {}.",
                                                      platform.str(), external_accounts::contentText(body)));
    }
    if (object.isNull()) {
        throw Poco::NullPointerException("The external account answer holds no object.");
    }
    return linkedExternalAccountFromJson(m_sender.userId(), *object);
}

}  // namespace tolvan::backend_apis
