#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace tolvan::http {

// The result of a token request.
class AuthenticationTokens {
public:
    enum class Status : std::int32_t { Success = 0, InvalidRequest = 1, Error = 2, Denied = 3, TimedOut = 4 };

    AuthenticationTokens();
    explicit AuthenticationTokens(Status status);
    AuthenticationTokens(std::string accessToken, std::string refreshToken, std::uint64_t userId,
                         std::chrono::seconds expiresIn, fundamentals::Optional<std::string> sessionId, Status status);

    Status status() const { return m_status; }
    const std::string& accessToken() const { return m_accessToken; }
    const std::string& refreshToken() const { return m_refreshToken; }
    std::uint64_t userId() const { return m_userId; }
    std::chrono::seconds expiresIn() const { return m_expiresIn; }
    const fundamentals::Optional<std::string>& sessionId() const { return m_sessionId; }
    bool isSuccess() const { return m_status == Status::Success; }
    bool isTimedOut() const { return m_status == Status::TimedOut; }
    // The service answered that the credentials are not good (400, 401 or 403), as against a
    // failure that may pass (no connection, a reset, a server error).
    bool isRefused() const { return m_refused; }
    // A failed result that the service refused.
    static AuthenticationTokens refused(Status status);
    // No exchange was sent because the client stops (the stop closed the exchanges): read as a
    // time-out by every caller (offline, not signed out), told apart only in what is logged.
    static AuthenticationTokens notSentAsTheClientStops();
    bool isNotSentAsTheClientStops() const { return m_notSentAsTheClientStops; }

    friend bool operator==(const AuthenticationTokens& left, const AuthenticationTokens& right);

private:
    Status m_status = Status::Error;
    std::string m_accessToken;
    std::string m_refreshToken;
    std::uint64_t m_userId = 0;
    std::chrono::seconds m_expiresIn{0};
    fundamentals::Optional<std::string> m_sessionId;
    bool m_refused = false;
    bool m_notSentAsTheClientStops = false;
};

}  // namespace tolvan::http

namespace tolvan::fundamentals::enum_traits {
// Printed as its number only.
template <>
struct EnumTraits<tolvan::http::AuthenticationTokens::Status> {
    static constexpr std::string_view typeName = "AuthenticationTokens::Status";
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::http::internals {

// Told of sign-in events by the authenticated client, on the thread that caused them.
class AuthenticationListener {
public:
    virtual ~AuthenticationListener();
    virtual void onAuthSuccess(const AuthenticationTokens& tokens) = 0;
    virtual void onAuthFailure(const AuthenticationTokens& tokens) = 0;
    virtual void onAuthLost() = 0;
    virtual void onAuthRefresh(const AuthenticationTokens& tokens) = 0;
    virtual void onAuthRefreshFailure(const AuthenticationTokens& tokens) = 0;
    virtual void onAccessTokenExpired() = 0;
};

}  // namespace tolvan::http::internals
