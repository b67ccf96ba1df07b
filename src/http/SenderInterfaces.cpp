#include "error_handling/TracedError.h"
#include "http/AuthenticationTokens.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::http {

ExtraHeadersProvider::ExtraHeadersProvider(Function function) : m_function(std::move(function))
{
    if (!m_function) {
        throw error_handling::TracedError("An extra headers provider must not be empty.");
    }
}

RequestSender::~RequestSender() = default;
AuthenticatedToken::~AuthenticatedToken() = default;
ResponseListener::~ResponseListener() = default;

void ResponseListener::onStarted(const HttpRequest&) {}

ResponseListener::ErrorType toResponseListenerError(const HttpRequest::FillResult& result)
{
    using FillResult = HttpRequest::FillResult;
    switch (result) {
    case FillResult::NotAuthorizedError:
        return ResponseListener::ErrorType::NotAuthorizedError;
    case FillResult::ServerProblemError:
        return ResponseListener::ErrorType::ServerProblemError;
    case FillResult::ConnectionProblemError:
        return ResponseListener::ErrorType::ConnectionProblemError;
    case FillResult::RetriesCountReached:
        return ResponseListener::ErrorType::RetriesCountReached;
    case FillResult::NoFiller:
    case FillResult::Success:
        throw error_handling::TracedError(fmt::format("'{}' is not an error.", result));
    }
    throw error_handling::TracedError(fmt::format("Unknown FillResult: {}", static_cast<int>(result)));
}

std::ostream& operator<<(std::ostream& stream, const ResponseListener::ErrorType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

AuthenticationTokens::AuthenticationTokens() = default;

AuthenticationTokens::AuthenticationTokens(Status status) : m_status(status) {}

AuthenticationTokens AuthenticationTokens::refused(Status status)
{
    AuthenticationTokens tokens(status);
    tokens.m_refused = true;
    return tokens;
}

AuthenticationTokens AuthenticationTokens::notSentAsTheClientStops()
{
    AuthenticationTokens tokens(Status::TimedOut);
    tokens.m_notSentAsTheClientStops = true;
    return tokens;
}

AuthenticationTokens::AuthenticationTokens(std::string accessToken, std::string refreshToken, std::uint64_t userId,
                                           std::chrono::seconds expiresIn,
                                           fundamentals::Optional<std::string> sessionId, Status status)
    : m_status(status), m_accessToken(std::move(accessToken)), m_refreshToken(std::move(refreshToken)),
      m_userId(userId), m_expiresIn(expiresIn), m_sessionId(std::move(sessionId))
{
}

bool operator==(const AuthenticationTokens& left, const AuthenticationTokens& right)
{
    return left.m_status == right.m_status && left.m_accessToken == right.m_accessToken &&
           left.m_refreshToken == right.m_refreshToken && left.m_userId == right.m_userId &&
           left.m_expiresIn == right.m_expiresIn && left.m_sessionId == right.m_sessionId;
}

namespace internals {
AuthenticationListener::~AuthenticationListener() = default;
}

}  // namespace tolvan::http
