#include "authentication/TokenGrants.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpManager.h"
#include "http/HttpRequest.h"
#include "http/HttpStatusCode.h"
#include "http/ServiceEndpoint.h"
#include "http/SynchronousRequest.h"
#include "logging/Obfuscation.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tolvan::authentication {
namespace {

using http::synchronous_request::RequestState;
using http::synchronous_request::RetryPolicy;
using service_library::Logger;

constexpr std::string_view grantRedirectPrefix = "https%3A%2F%2F";
constexpr std::string_view grantRedirectSuffix = "%2Fon_login_success%3Forigin%3Dclient";

// A response body as a log may show it.
std::string grantSafeBody(const http::HttpResponse& response)
{
    return logging::obfuscation::maskSensitiveText(response.content.toStdString());
}

std::string grantStatusText(const fundamentals::Optional<http::HttpStatusCode>& status)
{
    return status ? std::to_string(http::toInt(*status)) : std::string("none");
}

http::HttpRequest grantBaseRequest(const std::string& host, const std::string& path,
                                   http::HttpRequest::AuthenticationMethod method)
{
    http::HttpRequest request(method, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.version = http::HttpVersion::Http1_1;
    request.method = http::HttpMethod::Get;
    request.endpoint = http::httpsEndpoint(host);
    request.path = QString::fromStdString(path);
    return request;
}

// The parameters in name order, each value as it goes on the wire.
void grantSetQuery(http::HttpRequest& request, const std::multimap<std::string, std::string>& encoded)
{
    for (const auto& [name, value] : encoded) {
        request.query.emplace(name, value);
    }
}

// A decimal number in which "," may separate thousands; throws for any other text.
std::uint64_t grantParseUserIdText(const std::string& text)
{
    std::string digits;
    for (const char c : text) {
        if (c != ',') {
            digits.push_back(c);
        }
    }
    std::uint64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [pointer, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || pointer != end) {
        throw std::invalid_argument("The user id is not a decimal number.");
    }
    return value;
}

// A number, or a text of digits.
std::uint64_t grantUnsigned(const Poco::Dynamic::Var& value)
{
    if (value.isString()) {
        return grantParseUserIdText(value.extract<std::string>());
    }
    if (value.isNumeric()) {
        if (value.isSigned() && value.convert<Poco::Int64>() < 0) {
            throw std::invalid_argument("The number is negative.");
        }
        return value.convert<Poco::UInt64>();
    }
    throw std::invalid_argument("The value is not a number.");
}

std::string grantText(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr) || value.type() == typeid(Poco::JSON::Array::Ptr)) {
        std::ostringstream stream;
        Poco::JSON::Stringifier::condense(value, stream);
        return stream.str();
    }
    return value.convert<std::string>();
}

}  // namespace

namespace internal {

http::HttpRequest createRefreshAccessTokenRequest(const std::string& refreshToken, std::string_view clientId,
                                                  std::string_view clientSecret,
                                                  const fundamentals::Optional<std::string>& sessionId)
{
    http::HttpRequest request = grantBaseRequest(preferences::ConfigurationProvider::instance().authHost(false),
                                                 "token", http::HttpRequest::AuthenticationMethod::NoAuthentication);
    request.useETagCache = false;
    request.headers.insert(http::headers::acceptJson);
    request.headers.insert(http::headers::contentJson);
    std::multimap<std::string, std::string> parameters{
        {"client_id", http::encodeQueryValue(clientId)},
        {"client_secret", http::encodeQueryValue(clientSecret)},
        {"grant_type", "refresh_token"},
        {"refresh_token", http::encodeQueryValue(refreshToken)},
    };
    if (sessionId) {
        parameters.emplace("session_id", http::encodeQueryValue(*sessionId));
    }
    grantSetQuery(request, parameters);
    return request;
}

}  // namespace internal

namespace internals {

http::HttpRequest exchangeTokenRequest(const std::string& code, const fundamentals::Optional<std::string>& sessionId)
{
    const auto& configuration = preferences::ConfigurationProvider::instance();
    http::HttpRequest request = grantBaseRequest(configuration.authHost(false), "token",
                                                 http::HttpRequest::AuthenticationMethod::NoAuthentication);
    request.useETagCache = false;
    request.timeout = std::chrono::seconds(20);
    std::multimap<std::string, std::string> parameters{
        {"client_id", http::encodeQueryValue(fundamentals::constants::environment::tolvanClientClientId())},
        {"client_secret", http::encodeQueryValue(fundamentals::constants::environment::tolvanClientClientSecret())},
        {"grant_type", "authorization_code"},
        {"code", http::encodeQueryValue(code)},
        // Already encoded as a whole: it goes on the wire as it is.
        {"redirect_uri", fmt::format("{}{}{}", grantRedirectPrefix,
                                     http::encodeQueryValue(configuration.embedHost(false)), grantRedirectSuffix)},
        {"scope", "openid"},
    };
    if (sessionId) {
        parameters.emplace("session_id", http::encodeQueryValue(*sessionId));
    }
    grantSetQuery(request, parameters);
    return request;
}

http::HttpRequest userDetailsRequest(const std::uint64_t& userId)
{
    http::HttpRequest request =
        grantBaseRequest(preferences::ConfigurationProvider::instance().usersHost(false),
                         fmt::format("users/{}", userId), http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
    request.useETagCache = true;
    return request;
}

bool resolveHttpUserData(http::AuthenticatedRequestSender& sender, SignInResult& result,
                         const fundamentals::AbortSignal& abortSignal)
{
    result.state = SignInResult::State::Failed;
    http::HttpRequest request = userDetailsRequest(result.userId);
    http::HttpResponse response;
    const RequestState state = http::synchronous_request::makeRequest(
        sender, request, response, RetryPolicy::FewAttempts, abortSignal, fundamentals::stdChronoClock);
    if (state != RequestState::Ready) {
        Logger::Error("Error getting user info data.");
        return false;
    }
    // Only an answer of the service itself counts: an error page may look like user details.
    if (!response.isSuccess()) {
        Logger::Error("Error getting user info data: status {}.", grantStatusText(response.statusCode));
        return false;
    }
    const auto object = json::Object::fromBytes(response.content);
    if (!object) {
        Logger::Error("Error while de-serializing user info.");
        return false;
    }
    const Poco::JSON::Object& details = object->underlying();
    std::set<std::string> tags;
    if (details.has("tags")) {
        if (const auto array = details.getArray("tags")) {
            for (std::size_t index = 0; index < array->size(); ++index) {
                tags.insert(grantText(array->get(static_cast<unsigned>(index))));
            }
        }
    }
    result.hasHiddenEmailTag = tags.contains("hidden_email");
    if (result.hasHiddenEmailTag) {
        Logger::Error("The QOV login flow was not completed and so the account is not enabled.");
        return false;
    }
    if (!details.has("username")) {
        Logger::Error("Error getting username from user info.");
        return false;
    }
    result.username = grantText(details.get("username"));
    if (details.has("avatar")) {
        result.avatarJson = grantText(details.get("avatar"));
    }
    result.state = SignInResult::State::Success;
    return true;
}

AuthStrategy::~AuthStrategy() = default;

AuthorizationCodeAuthStrategy::AuthorizationCodeAuthStrategy(http::HttpManager& httpManager, std::string code)
    : AuthStrategy(httpManager), m_code(std::move(code))
{
}

SignInResult AuthorizationCodeAuthStrategy::doSignIn(const fundamentals::AbortSignal& abortSignal)
{
    SignInResult result;
    http::HttpRequest request = exchangeTokenRequest(m_code, m_httpManager.sessionId());
    http::HttpResponse response;
    const RequestState state = http::synchronous_request::makeRequest(
        m_httpManager, request, response, RetryPolicy::OnlyOnce, abortSignal, fundamentals::stdChronoClock);
    if (state != RequestState::Ready) {
        return result;
    }
    if (!response.isSuccess()) {
        Logger::Warning("Error '{}' during exchange token request: {}", grantStatusText(response.statusCode),
                        grantSafeBody(response));
        return result;
    }
    const auto object = json::Object::fromBytes(response.content);
    if (!object) {
        Logger::Error("The answer of the exchange token request is no JSON object.");
        return result;
    }
    const Poco::JSON::Object& answer = object->underlying();
    const auto readText = [&answer](const char* key, std::string& target, const char* message) {
        if (answer.has(key)) {
            target = grantText(answer.get(key));
        } else {
            Logger::Error(fmt::runtime(message));
        }
    };
    readText("access_token", result.accessToken,
             "Error getting access_token from authorization code exchange request.");
    readText("token_type", result.tokenType, "Error getting token_type from authorization code exchange request.");
    readText("refresh_token", result.refreshToken,
             "Error getting refresh_token from authorization code exchange request.");
    if (answer.has("user_id")) {
        result.userId = grantUnsigned(answer.get("user_id"));
    } else {
        Logger::Error("Error getting user_id token from authorization code exchange request.");
    }
    if (answer.has("expires_in")) {
        result.expiresIn = std::chrono::seconds(static_cast<std::int64_t>(grantUnsigned(answer.get("expires_in"))));
    } else {
        Logger::Error("Error getting expires_in token from authorization code exchange request.");
    }
    if (answer.has("session_id")) {
        result.sessionId = grantText(answer.get("session_id"));
    } else {
        Logger::Error("Error getting session_id from authorization code exchange request.");
    }
    // Signed in only with every part a later refresh and the user details need.
    const bool complete =
        !result.accessToken.empty() && !result.refreshToken.empty() && result.userId != 0 && answer.has("expires_in");
    result.state = complete ? SignInResult::State::Success : SignInResult::State::Failed;
    return result;
}

}  // namespace internals

http::AuthenticationTokens refreshAccessToken(http::RequestSender& sender, const std::string& refreshToken,
                                              std::string_view clientId, std::string_view clientSecret,
                                              const fundamentals::Optional<std::string>& sessionId)
{
    using Status = http::AuthenticationTokens::Status;
    http::HttpRequest request =
        internal::createRefreshAccessTokenRequest(refreshToken, clientId, clientSecret, sessionId);
    // The service spends a refresh token on the first grant it answers, heard or not: a second
    // attempt with it after an answer that came too late is refused, and the user's sign-in ends.
    // So the one attempt waits for its answer as long as only a hung service makes it wait.
    request.timeout = refreshGrantPatience;
    http::HttpResponse response;
    const RequestState state =
        http::synchronous_request::makeRequest(sender, request, response, RetryPolicy::OnlyOnce,
                                               fundamentals::AbortSignal::nonAbortable_, fundamentals::stdChronoClock);
    if (state != RequestState::Ready) {
        Logger::Warning("Unable to fetch token from auth response");
        return http::AuthenticationTokens(Status::TimedOut);
    }
    if (response.statusCode && *response.statusCode == http::HttpStatusCode::BadRequest) {
        Logger::Error("Http bad request occurred. Response: {}", grantSafeBody(response));
        return http::AuthenticationTokens::refused(Status::InvalidRequest);
    }
    // 401 and 403 refuse the token itself; any other failure may pass.
    const bool refused = response.statusCode && (*response.statusCode == http::HttpStatusCode::Unauthorized ||
                                                 *response.statusCode == http::HttpStatusCode::Forbidden);
    const auto failed = [refused](Status status) {
        return refused ? http::AuthenticationTokens::refused(status) : http::AuthenticationTokens(status);
    };
    const auto object = json::Object::fromBytes(response.content);
    if (!object) {
        Logger::Error("Could not parse the response! Response: {}", grantSafeBody(response));
        return failed(Status::Error);
    }
    const Poco::JSON::Object& answer = object->underlying();
    if (answer.has("error") || answer.has("error_description")) {
        Logger::Error("Error received! Response: {}", grantSafeBody(response));
        const bool forbidden = response.statusCode && *response.statusCode == http::HttpStatusCode::Forbidden;
        return failed(forbidden ? Status::Denied : Status::Error);
    }
    // Tokens count only from a successful answer.
    if (!response.isSuccess()) {
        Logger::Warning("Unable to fetch token from auth response: status {}. Response: {}",
                        grantStatusText(response.statusCode), grantSafeBody(response));
        return failed(Status::Error);
    }
    if (answer.has("access_token") && answer.has("refresh_token") && answer.has("expires_in") &&
        answer.has("user_id") && answer.has("session_id")) {
        const std::uint64_t userId = grantParseUserIdText(grantText(answer.get("user_id")));
        const auto expiresIn = std::chrono::seconds(static_cast<std::int64_t>(grantUnsigned(answer.get("expires_in"))));
        http::AuthenticationTokens tokens(grantText(answer.get("access_token")), grantText(answer.get("refresh_token")),
                                          userId, expiresIn, grantText(answer.get("session_id")), Status::Success);
        Logger::Debug("Successfully fetched and parsed access token.");
        return tokens;
    }
    Logger::Warning("Unable to fetch token from auth response. Response: {}", grantSafeBody(response));
    return http::AuthenticationTokens(Status::Error);
}

}  // namespace tolvan::authentication
