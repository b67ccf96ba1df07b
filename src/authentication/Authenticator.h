#pragma once

#include "authentication/ClientAuthenticatedAction.h"
#include "authentication/SignInResult.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "http/AuthenticationTokens.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tolvan::http {
class AuthenticatedToken;
class HttpManager;
}  // namespace tolvan::http

namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::authentication {

class RefreshToken;

// Signs the store account in (with an authorization code, the stored refresh token, or again for
// the user already signed in), keeps the access token fresh with a timer of its own and signs out.
// The network work runs on its own executor, one operation at a time; results are handled on the
// thread that calls serviceCalls() (the main thread) and leave as signals.
class Authenticator : public QObject {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    // When the next own refresh of the access token is due.
    struct AccessTokenTimer {
        std::chrono::steady_clock::time_point start;
        std::int64_t intervalSeconds = 0;
        const Clock* clock = nullptr;

        std::int64_t elapsedSeconds() const;
        // Never for an interval of 0.
        bool isElapsed() const;
        std::int64_t remainingSeconds() const;
    };

    Authenticator(http::HttpManager& httpManager, std::function<void()> clearUserCredentials,
                  std::unique_ptr<RefreshToken> refreshTokenProvider, const Clock& clock);
    ~Authenticator() override;

    void signInWithAuthorizationCode(const std::string& code);
    void signInWithPersistedRefreshToken();
    void signInWithExternalRefreshToken(const std::string& token);
    bool authenticateCurrentUser();
    void serviceCalls();
    void signOut();
    // The user's own sign-out: the stored sign-in is deleted whatever the client is doing.
    void clearPersistedCredentials();
    // A sign-in the service no longer takes: deleted unless the stop has begun (see the table).
    void forgetSignInTheServiceRefused();
    void shutdown(bool clearCredentials);
    bool persistedRefreshTokenExists();
    fundamentals::Optional<std::string> storedRefreshToken();
    const http::AuthenticatedToken& authenticationClient() const;

    const fundamentals::Optional<AccessTokenTimer>& accessTokenTimer() const { return m_accessTokenTimer; }

public slots:
    void refreshAccessToken();
    void handleAccessTokenRefreshedExternally(const tolvan::http::AuthenticationTokens& tokens);

signals:
    void apiStatusChecked(const tolvan::connectivity::ApiStatus& status);
    void accessTokenRefreshed(const tolvan::http::AuthenticationTokens& tokens);
    void signInFinished(const tolvan::authentication::AuthenticationMethod& method,
                        const tolvan::authentication::SignInResult& result);
    void signOutFinished();

private:
    void handleSignInFinished(AuthenticationMethod method, const SignInResult& result);
    void handleAccessTokenRefreshed(const http::AuthenticationTokens& tokens);
    void armTimer(std::int64_t intervalSeconds);
    // A refresh token the service granted, stored under the lock at once: the service retires the
    // token it was given, so a grant whose result is dropped would leave no valid sign-in behind.
    void keepRefreshToken(const std::string& token);
    std::function<void(const std::string&)> keeper();

    // What the HTTP layer's signals reach the authenticator through, from that layer's threads.
    struct HttpLayerGate;

    http::HttpManager& m_httpManager;
    // Shared with the connections, which keep it as long as a call that began through it.
    std::shared_ptr<HttpLayerGate> m_httpLayerGate;
    std::function<void()> m_clearUserCredentials;
    std::unique_ptr<RefreshToken> m_refreshTokenProvider;
    std::recursive_mutex m_mutex;
    // Set by a shut-down that clears the credentials; under `m_mutex`.
    bool m_keepsNoMoreTokens = false;
    // Set as the authenticator goes, under `m_mutex`: the HTTP layer's refreshes reach it on that
    // layer's threads, and one under way holds the destruction until it has ended.
    bool m_hearsNoMoreRefreshes = false;
    std::unique_ptr<scheduling::OperationExecutor> m_executor;
    const Clock& m_clock;
    fundamentals::Optional<AccessTokenTimer> m_accessTokenTimer;
};

// Three quarters of the validity, rounded down.
std::int64_t accessTokenTimerInterval(std::chrono::seconds expiresIn);

}  // namespace tolvan::authentication
