#pragma once

#include "authentication/SignInResult.h"
#include "fundamentals/Optional.h"
#include "http/AuthenticationTokens.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
class HttpManager;
class HttpRequest;
class RequestSender;
}  // namespace tolvan::http

namespace tolvan::authentication {

// How long the one attempt of a refresh grant waits for its answer: a bound only a hung service
// reaches, as the grant is never sent twice with one token.
inline constexpr std::chrono::seconds refreshGrantPatience{60};

// Exchanges a refresh token for new tokens through the sender, synchronously, in one attempt (the
// service spends the token on its first answer, so a retry after a late answer would be refused).
// The status tells the outcome: Success with every field filled, InvalidRequest for a 400 answer,
// Denied for a 403 with an error, TimedOut when no answer came, Error otherwise. Never throws for
// an answer it dislikes.
http::AuthenticationTokens refreshAccessToken(http::RequestSender& sender, const std::string& refreshToken,
                                              std::string_view clientId, std::string_view clientSecret,
                                              const fundamentals::Optional<std::string>& sessionId);

}  // namespace tolvan::authentication

namespace tolvan::authentication::internal {

// The refresh-token grant (Get on the authentication service, "token", every value percent-encoded).
http::HttpRequest createRefreshAccessTokenRequest(const std::string& refreshToken, std::string_view clientId,
                                                  std::string_view clientSecret,
                                                  const fundamentals::Optional<std::string>& sessionId);

}  // namespace tolvan::authentication::internal

namespace tolvan::authentication::internals {

// The authorization-code grant with the configured client identity.
http::HttpRequest exchangeTokenRequest(const std::string& code, const fundamentals::Optional<std::string>& sessionId);

// The signed-in user's details on the users service, with the bearer token.
http::HttpRequest userDetailsRequest(const std::uint64_t& userId);

// Fetches the details of the result's user into it: true, with state Success, when a 2xx answer
// carried a user name and the account is enabled (no "hidden_email" tag).
bool resolveHttpUserData(http::AuthenticatedRequestSender& sender, SignInResult& result,
                         const fundamentals::AbortSignal& abortSignal);

// One way of signing in.
class AuthStrategy {
public:
    explicit AuthStrategy(http::HttpManager& httpManager) : m_httpManager(httpManager) {}
    virtual ~AuthStrategy();
    virtual SignInResult doSignIn(const fundamentals::AbortSignal& abortSignal) = 0;

protected:
    http::HttpManager& m_httpManager;
};

// Signs in with the authorization code of the login page.
class AuthorizationCodeAuthStrategy : public AuthStrategy {
public:
    AuthorizationCodeAuthStrategy(http::HttpManager& httpManager, std::string code);
    SignInResult doSignIn(const fundamentals::AbortSignal& abortSignal) override;

private:
    std::string m_code;
};

}  // namespace tolvan::authentication::internals
