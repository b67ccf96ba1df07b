#include "presence/internals/PresenceApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "client_base/ClientIdentity.h"
#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Version.h"
#include "http/RequestHeaders.h"
#include "http/RequestSender.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"
#include "json/JsonSerializer.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <fmt/format.h>

#include <sstream>
#include <string>

namespace tolvan::presence::internals {

namespace {

using http::synchronous_request::RetryPolicy;

constexpr std::string_view presenceContext = "Presence information";

http::HttpRequest presenceStatusRequest(http::HttpMethod method, std::uint64_t userId)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.method = method;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().presenceHost(false));
    request.path = QString::fromStdString(fmt::format("users/{}/status", userId));
    request.headers.insert(http::headers::acceptJson);
    return request;
}

std::string presenceBody(const http::HttpResponse& response)
{
    return response.content.toStdString();
}

}  // namespace

http::HttpRequest retrievePresenceStatusRequest(std::uint64_t userId)
{
    return presenceStatusRequest(http::HttpMethod::Get, userId);
}

http::HttpRequest storePresenceStatusRequest(std::uint64_t userId, const fundamentals::Optional<Presence>& presence,
                                             const fundamentals::Optional<fundamentals::GameReleaseKey>& nowPlaying,
                                             bool forceUpdate)
{
    http::HttpRequest request = presenceStatusRequest(http::HttpMethod::Post, userId);
    request.headers.insert(http::headers::contentJson);
    Poco::JSON::Object body;
    body.set("application_type", std::string(client_base::tolvanName()));
    body.set("version", fmt::format("{}", client_base::tolvanVersion()));
    if (presence.hasValue()) {
        body.set("presence", fmt::format("{}", *presence));
    }
    if (nowPlaying.hasValue()) {
        body.set("game_id", nowPlaying->platformProductId());
    }
    body.set("force_update", forceUpdate);
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(body, text);
    request.content = QByteArray::fromStdString(text.str());
    return request;
}

http::HttpRequest clearPresenceStatusRequest(std::uint64_t userId)
{
    http::HttpRequest request = presenceStatusRequest(http::HttpMethod::Delete, userId);
    request.timeout = std::chrono::seconds(1);
    return request;
}

PresenceInformation readPresenceAnswer(const std::string& body)
{
    Poco::JSON::Object::Ptr object;
    if (!json::JsonSerializer::readFromBuffer(object, body) || object.isNull()) {
        throw error_handling::TracedError(fmt::format("Could not deserialize response: '{}'", body));
    }
    Presence presence = Presence::Online;
    try {
        const auto name =
            json::extractField<std::string, error_handling::TracedError>(presenceContext, *object, "presence");
        const auto parsed = fundamentals::enum_traits::EnumTraits<Presence>::tryFromValueName(name);
        if (!parsed.hasValue()) {
            throw error_handling::TracedError(fmt::format("'{}' is no presence.", name));
        }
        presence = *parsed;
    } catch (const std::exception& error) {
        service_library::Logger::Error("Failed to extract presence (assuming it's 'online'): {}",
                                       error_handling::shortErrorMessage(error));
    }
    const auto gameId =
        json::extractOptionalField<std::string, error_handling::TracedError>(presenceContext, *object, "game_id");
    fundamentals::Optional<fundamentals::GameReleaseKey> game;
    if (gameId.hasValue()) {
        game = fundamentals::GameReleaseKey(fundamentals::known_platform::Qov, *gameId);
    }
    return {presence, game};
}

PresenceApi::PresenceApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort)
    : ResponseFetcher(sender, abort)
{
}

PresenceInformation PresenceApi::userPresence(const std::uint64_t& userId)
{
    if (userId == 0) {
        throw error_handling::TracedError("Cannot request user presence of empty user.");
    }
    http::HttpRequest request = retrievePresenceStatusRequest(userId);
    const http::HttpResponse response = fetchResponse(request, RetryPolicy::FewAttempts);
    if (response.statusCode.hasValue() &&
        (static_cast<int>(*response.statusCode) == 404 || static_cast<int>(*response.statusCode) == 410)) {
        return {Presence::Offline, {}};
    }
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, fmt::format("HTTP {}; response: {}",
                                                                   backend_apis::http_request::statusText(response),
                                                                   presenceBody(response)));
    }
    return readPresenceAnswer(presenceBody(response));
}

void PresenceApi::setPresence(const fundamentals::Optional<Presence>& presence,
                              const fundamentals::Optional<fundamentals::GameReleaseKey>& nowPlaying, bool forceUpdate)
{
    if (presence.hasValue() && *presence == Presence::Offline) {
        throw error_handling::TracedError(fmt::format("Cannot set user presence to '{}'.", *presence));
    }
    http::HttpRequest request = storePresenceStatusRequest(m_sender.userId(), presence, nowPlaying, forceUpdate);
    const http::HttpResponse response = fetchResponse(request, RetryPolicy::FewAttempts);
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, fmt::format("HTTP {}; response: '{}'",
                                                                   backend_apis::http_request::statusText(response),
                                                                   presenceBody(response)));
    }
}

void PresenceApi::clearPresence()
{
    http::HttpRequest request = clearPresenceStatusRequest(m_sender.userId());
    const http::HttpResponse response = fetchResponse(request, RetryPolicy::ManyAttempts);
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, fmt::format("HTTP {}; response: {}",
                                                                   backend_apis::http_request::statusText(response),
                                                                   presenceBody(response)));
    }
}

}  // namespace tolvan::presence::internals
