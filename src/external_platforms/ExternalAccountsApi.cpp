#include "external_platforms/ExternalAccountsApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "backend_apis/ExternalAccountsApi.h"
#include "error_handling/TracedError.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "json/Serializer.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <chrono>
#include <sstream>
#include <utility>

namespace tolvan::external_platforms {

using fundamentals::SupportedPlatform;
namespace accounts = backend_apis::external_accounts;

namespace {

constexpr std::chrono::seconds externalAccountsApiTimeout{10};
constexpr std::chrono::seconds externalAccountsApiTokenTimeout{30};

std::string loginSessionsPath(std::uint64_t userId, const fundamentals::Optional<SupportedPlatform>& platform)
{
    std::string path = fmt::format("users/{}/platform_login_sessions", userId);
    if (platform.hasValue()) {
        path += "/" + backend_apis::http_request::pathSegment(platform->str());
    }
    return path;
}

http::HttpRequest createRequest(http::HttpMethod method, std::uint64_t userId,
                                const fundamentals::Optional<SupportedPlatform>& platform)
{
    return backend_apis::http_request::externalAccountsRequest(method, loginSessionsPath(userId, platform),
                                                               externalAccountsApiTimeout);
}

std::string platformPath(std::uint64_t userId, const SupportedPlatform& platform, std::string_view what)
{
    return fmt::format("users/{}/platforms/{}/{}", userId, backend_apis::http_request::pathSegment(platform.str()),
                       what);
}

void setJsonBody(http::HttpRequest& request, const std::string& body)
{
    request.headers.replace("Content-Type", "application/json");
    request.content = QByteArray::fromStdString(body);
}

Poco::JSON::Object::Ptr externalAccountsObject(const std::string& body, const std::string& failure)
{
    Poco::JSON::Object::Ptr object;
    if (!json::Serializer::DeserializeFromBuffer(object, body)) {
        throw error_handling::TracedError(fmt::format("{}, content {}.", failure, accounts::contentText(body)));
    }
    if (object.isNull()) {
        throw Poco::NullPointerException("The external accounts answer holds no object.");
    }
    return object;
}

}  // namespace

bool isBackendAuthenticationPlatform(const SupportedPlatform& platform)
{
    return platform == fundamentals::known_platform::Epic;
}

namespace internals::requests {

http::HttpRequest getExternalAccountsRequest(std::uint64_t userId)
{
    return createRequest(http::HttpMethod::Get, userId, fundamentals::nullOpt);
}

http::HttpRequest getExternalAccountRequest(std::uint64_t userId, const SupportedPlatform& platform)
{
    return createRequest(http::HttpMethod::Get, userId, platform);
}

http::HttpRequest joinExternalAccountRequest(std::uint64_t userId, const ExternalAccount& account)
{
    http::HttpRequest request = createRequest(http::HttpMethod::Put, userId, account.externalUserId().platform());
    setJsonBody(request, ExternalAccount::toBackendPayload(account));
    return request;
}

http::HttpRequest updateExternalUsernameRequest(std::uint64_t userId, const SupportedPlatform& platform,
                                                const std::string& userName)
{
    http::HttpRequest request = createRequest(http::HttpMethod::Post, userId, platform);
    Poco::JSON::Object body;
    body.set("username", userName);
    std::ostringstream text;
    body.stringify(text);
    setJsonBody(request, text.str());
    return request;
}

http::HttpRequest deleteExternalAccountsRequest(std::uint64_t userId, const SupportedPlatform& platform)
{
    return createRequest(http::HttpMethod::Delete, userId, platform);
}

http::HttpRequest sendExternalFriendsRequest(std::uint64_t userId, const SupportedPlatform& platform,
                                             const std::vector<external_platforms_fundamentals::FriendInfo>& friends)
{
    http::HttpRequest request = backend_apis::http_request::externalAccountsRequest(
        http::HttpMethod::Post, platformPath(userId, platform, "external_friends"), externalAccountsApiTimeout);
    Poco::JSON::Array body;
    for (const auto& entry : friends) {
        Poco::JSON::Object object;
        object.set("external_user_id", entry.id.id());
        body.add(object);
    }
    std::ostringstream text;
    body.stringify(text);
    // The backend takes this body without a content type.
    request.content = QByteArray::fromStdString(text.str());
    return request;
}

http::HttpRequest refreshAuthDataForExternalAccountRequest(std::uint64_t userId, const SupportedPlatform& platform)
{
    return backend_apis::http_request::externalAccountsRequest(
        http::HttpMethod::Get, platformPath(userId, platform, "access_token"), externalAccountsApiTokenTimeout);
}

std::string initTrustedAuthenticationRequestUri(std::uint64_t userId, const SupportedPlatform& platform,
                                                const std::string& successUri, const std::string& errorUri)
{
    http::HttpRequest request = backend_apis::http_request::externalAccountsRequest(
        http::HttpMethod::Unknown, loginSessionsPath(userId, platform) + "/init", externalAccountsApiTimeout);
    request.query.emplace("success_uri", successUri);
    request.query.emplace("error_uri", errorUri);
    return fmt::format("{:u}", request);
}

}  // namespace internals::requests

ExternalAccountsApi::ExternalAccountsApi(http::AuthenticatedRequestSender& sender,
                                         const fundamentals::AbortSignal& abort)
    : ResponseFetcher(sender, abort)
{
}

ExternalAccountsApi::~ExternalAccountsApi() = default;

http::HttpResponse ExternalAccountsApi::send(http::HttpRequest request, const std::set<int>& accepted)
{
    http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    accounts::verifyResponse(request, response, accepted);
    return response;
}

std::vector<ExternalAccount> ExternalAccountsApi::getExternalAccounts()
{
    const http::HttpResponse response = send(internals::requests::getExternalAccountsRequest(m_sender.userId()));
    const auto object =
        externalAccountsObject(response.content.toStdString(), "Deserializing external accounts failed");
    const Poco::JSON::Array::Ptr items = object->getArray("items");
    if (items.isNull()) {
        throw Poco::NullPointerException("The external accounts answer holds no \"items\".");
    }
    std::vector<ExternalAccount> result;
    const std::uint64_t userId = m_sender.userId();
    for (std::size_t index = 0; index < items->size(); ++index) {
        const Poco::JSON::Object::Ptr element = items->getObject(static_cast<unsigned int>(index));
        if (element.isNull()) {
            throw Poco::NullPointerException("An external account of the answer is no object.");
        }
        result.push_back(ExternalAccount::fromBackendResponse(userId, *element));
    }
    return result;
}

ExternalAccount ExternalAccountsApi::getExternalAccount(const SupportedPlatform& platform)
{
    accounts::throwIfInvalidExternalPlatform(platform);
    const http::HttpResponse response =
        send(internals::requests::getExternalAccountRequest(m_sender.userId(), platform));
    const auto object =
        externalAccountsObject(response.content.toStdString(),
                               fmt::format("Deserializing external account for platform '{}' failed", platform.str()));
    return ExternalAccount::fromBackendResponse(m_sender.userId(), *object);
}

void ExternalAccountsApi::joinExternalAccount(const ExternalAccount& account)
{
    accounts::throwIfInvalidExternalPlatform(account.externalUserId().platform());
    (void)send(internals::requests::joinExternalAccountRequest(m_sender.userId(), account));
}

void ExternalAccountsApi::updateExternalUsername(const SupportedPlatform& platform, const std::string& userName)
{
    accounts::throwIfInvalidExternalPlatform(platform);
    (void)send(internals::requests::updateExternalUsernameRequest(m_sender.userId(), platform, userName));
}

void ExternalAccountsApi::deleteExternalAccounts(const SupportedPlatform& platform)
{
    accounts::throwIfInvalidExternalPlatform(platform);
    (void)send(internals::requests::deleteExternalAccountsRequest(m_sender.userId(), platform), {404});
}

void ExternalAccountsApi::sendExternalFriends(const SupportedPlatform& platform,
                                              const std::vector<external_platforms_fundamentals::FriendInfo>& friends)
{
    accounts::throwIfInvalidExternalPlatform(platform);
    (void)send(internals::requests::sendExternalFriendsRequest(m_sender.userId(), platform, friends));
}

std::string ExternalAccountsApi::refreshAuthData(const SupportedPlatform& platform)
{
    accounts::throwIfInvalidExternalPlatform(platform);
    const http::HttpResponse response =
        send(internals::requests::refreshAuthDataForExternalAccountRequest(m_sender.userId(), platform));
    return response.content.toStdString();
}

}  // namespace tolvan::external_platforms
