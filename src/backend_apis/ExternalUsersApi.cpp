#include "backend_apis/ExternalUsersApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <chrono>
#include <sstream>

namespace tolvan::backend_apis {

using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::UserInfo;
using external_platforms_fundamentals::UserState;
using fundamentals::SupportedPlatform;
using service_library::Logger;

namespace {

std::string externalUsersPresenceType(UserState state)
{
    switch (state) {
    case UserState::Online:
        return "online";
    case UserState::Offline:
        return "offline";
    case UserState::Away:
        return "away";
    case UserState::Unknown:
        break;
    }
    Logger::Warning("Unknown user presence state received. Treating as offline.");
    return "offline";
}

template <typename Json>
std::string externalUsersJsonText(const Json& json)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(json, text);
    return text.str();
}

http::HttpRequest externalUsersRequest(http::HttpMethod method, const std::string& path, const std::string& body)
{
    http::HttpRequest request(http::HttpRequest::Priority::High,
                              http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal);
    if (!body.empty()) {
        request.headers.insert(http::headers::contentJson);
        request.content = QByteArray::fromStdString(body);
    }
    request.path = QString::fromStdString(path);
    request.method = method;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        http_request::backendEndpoint(preferences::ConfigurationProvider::instance().externalUsersHost(false));
    request.timeout = std::chrono::seconds(10);
    return request;
}

std::string externalUsersPath(std::uint64_t userId, const SupportedPlatform& platform)
{
    return fmt::format("users/{}/platforms/{}/external_users", userId, http_request::pathSegment(platform.str()));
}

// One attempt; only 204 is success.
void sendExternalUsersRequest(http::HttpRequest& request, http::AuthenticatedRequestSender& sender,
                              const fundamentals::AbortSignal& abort, std::uint64_t userId,
                              const SupportedPlatform& platform, const std::string& requestType)
{
    http::HttpResponse response;
    const auto state = http::synchronous_request::makeRequest(sender, request, response,
                                                              http::synchronous_request::RetryPolicy::OnlyOnce, abort,
                                                              fundamentals::stdChronoClock);
    const int status = response.statusCode.hasValue() ? static_cast<int>(*response.statusCode) : 0;
    if (state == http::synchronous_request::RequestState::Ready && status == 204) {
        Logger::Info("Uploading '{}' for user {} and platform {} finished successfully.", requestType, userId,
                     platform.str());
        return;
    }
    throw error_handling::TracedError(
        fmt::format("Uploading '{}' for user {} for platform {} was unsuccessful, backend returned status '{}'. "
                    "Response content is:\n{}",
                    requestType, userId, platform.str(),
                    response.statusCode.hasValue() ? std::to_string(status) : "none", response.content.toStdString()));
}

http::HttpRequest friendsRequest(const std::string& path)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        http_request::backendEndpoint(preferences::ConfigurationProvider::instance().gameplayHost(false));
    request.path = QString::fromStdString(http_request::relativePath(path));
    request.timeout = std::chrono::seconds(10);
    request.useETagCache = true;
    return request;
}

}  // namespace

Poco::JSON::Object serializeUserInfo(const UserInfo& user)
{
    Poco::JSON::Object::Ptr status(new Poco::JSON::Object());
    status->set("type", externalUsersPresenceType(user.presence.state));
    if (user.presence.inGameStatus.hasValue()) {
        status->set("in_game_status", *user.presence.inGameStatus);
    }
    if (user.presence.fullStatus.hasValue()) {
        status->set("full_status", *user.presence.fullStatus);
    }
    if (user.presence.gameReleaseKey.hasValue()) {
        status->set("release_per_platform_id", user.presence.gameReleaseKey->str());
    }
    Poco::JSON::Object serialized;
    serialized.set("external_id", user.id.id());
    serialized.set("username", user.name);
    serialized.set("is_friend", user.isFriend);
    serialized.set("status", status);
    if (user.avatarUrl.hasValue()) {
        serialized.set("avatar", *user.avatarUrl);
    }
    if (user.profileUrl.hasValue()) {
        serialized.set("profile_url", *user.profileUrl);
    }
    return serialized;
}

namespace http_request {

http::HttpRequest setExternalUsersRequest(std::uint64_t userId, const SupportedPlatform& platform,
                                          const std::vector<UserInfo>& users)
{
    Poco::JSON::Array body;
    for (const UserInfo& user : users) {
        body.add(Poco::JSON::Object::Ptr(new Poco::JSON::Object(serializeUserInfo(user))));
    }
    return externalUsersRequest(http::HttpMethod::Post, externalUsersPath(userId, platform),
                                externalUsersJsonText(body));
}

http::HttpRequest updateExternalUserRequest(std::uint64_t userId, const SupportedPlatform& platform,
                                            const UserInfo& user)
{
    return externalUsersRequest(http::HttpMethod::Put,
                                externalUsersPath(userId, platform) + "/" + pathSegment(user.id.id()),
                                externalUsersJsonText(serializeUserInfo(user)));
}

http::HttpRequest removeExternalUserRequest(std::uint64_t userId, const SupportedPlatform& platform,
                                            const ExternalUserId& id)
{
    return externalUsersRequest(http::HttpMethod::Delete,
                                externalUsersPath(userId, platform) + "/" + pathSegment(id.id()), "");
}

http::HttpRequest removeExternalUsersRequest(std::uint64_t userId, const SupportedPlatform& platform)
{
    return externalUsersRequest(http::HttpMethod::Delete, externalUsersPath(userId, platform), "");
}

http::HttpRequest friendsActivityRequest(std::uint64_t userId, const games_db_data::GameId& gameId)
{
    http::HttpRequest request =
        friendsRequest(fmt::format("/users/{}/games/{}/friends_recent_activity", userId, pathSegment(gameId.str())));
    request.query.emplace("_version", "2");
    return request;
}

http::HttpRequest friendsRecentPlaySessionsRequest(std::uint64_t userId)
{
    return friendsRequest(fmt::format("/users/{}/friends_recently_played", userId));
}

http::HttpRequest createRetrieveActivityFeedRequest(const games_db_data::GameId& gameId, std::uint64_t userId,
                                                    const fundamentals::Optional<std::string>& after)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = backendEndpoint(preferences::ConfigurationProvider::instance().qovWwwHost(false));
    request.path =
        QString::fromStdString(fmt::format("api/v1/activities/users/{}/games/{}", userId, pathSegment(gameId.str())));
    if (after.hasValue()) {
        request.query.addEncoded("after", *after);
    }
    request.timeout = std::chrono::seconds(20);
    return request;
}

}  // namespace http_request

ExternalUsersApi::ExternalUsersApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender)
    : m_abort(abort), m_sender(sender)
{
}

void ExternalUsersApi::setExternalUsers(const SupportedPlatform& platform, const std::vector<UserInfo>& users)
{
    const std::uint64_t userId = m_sender.userId();
    http::HttpRequest request = http_request::setExternalUsersRequest(userId, platform, users);
    sendExternalUsersRequest(request, m_sender, m_abort, userId, platform, "external users upload");
}

void ExternalUsersApi::updateExternalUser(const SupportedPlatform& platform, const UserInfo& user)
{
    const std::uint64_t userId = m_sender.userId();
    http::HttpRequest request = http_request::updateExternalUserRequest(userId, platform, user);
    sendExternalUsersRequest(request, m_sender, m_abort, userId, platform, "user update");
}

void ExternalUsersApi::removeExternalUser(const SupportedPlatform& platform, const ExternalUserId& id)
{
    const std::uint64_t userId = m_sender.userId();
    http::HttpRequest request = http_request::removeExternalUserRequest(userId, platform, id);
    sendExternalUsersRequest(request, m_sender, m_abort, userId, platform, "user removed");
}

void ExternalUsersApi::removeExternalUsers(const SupportedPlatform& platform)
{
    const std::uint64_t userId = m_sender.userId();
    http::HttpRequest request = http_request::removeExternalUsersRequest(userId, platform);
    sendExternalUsersRequest(request, m_sender, m_abort, userId, platform, "users removed");
}

FriendsActivityApi::FriendsActivityApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender)
    : ResponseFetcher(sender, abort)
{
}

FriendsActivityApi::~FriendsActivityApi() = default;

std::string FriendsActivityApi::friendsActivity(const games_db_data::GameId& gameId)
{
    return fetchFriendsText(http_request::friendsActivityRequest(m_sender.userId(), gameId));
}

std::string FriendsActivityApi::friendsRecentPlaySessions()
{
    return fetchFriendsText(http_request::friendsRecentPlaySessionsRequest(m_sender.userId()));
}

std::string FriendsActivityApi::fetchFriendsText(http::HttpRequest request)
{
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, response.statusCode);
    }
    return response.content.toStdString();
}

}  // namespace tolvan::backend_apis
