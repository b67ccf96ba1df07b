#include "authentication/Authenticator.h"

#include "authentication/RefreshToken.h"
#include "authentication/TokenGrants.h"
#include "connectivity/ApiStatusCheck.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "http/HttpManager.h"
#include "http/TokenExchanges.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace tolvan::authentication {
namespace {

using service_library::Logger;
using ApiStatusAndResult = std::pair<connectivity::ApiStatus, fundamentals::Optional<SignInResult>>;
// Keeps a refresh token the service just granted; called where the grant arrives.
using KeepRefreshToken = std::function<void(const std::string&)>;

constexpr std::chrono::seconds authenticatorApiStatusTimeout{15};

http::AuthenticationTokens authenticatorTokensOf(const SignInResult& result)
{
    return http::AuthenticationTokens(
        result.accessToken, result.refreshToken, result.userId, result.expiresIn, result.sessionId,
        result.state == SignInResult::State::Success ? http::AuthenticationTokens::Status::Success
                                                     : http::AuthenticationTokens::Status::Error);
}

std::function<SignInResult(const fundamentals::AbortSignal&)>
signInWithAuthStrategy(http::HttpManager& manager, std::shared_ptr<internals::AuthStrategy> strategy,
                       KeepRefreshToken keep)
{
    return [&manager, strategy, keep = std::move(keep)](const fundamentals::AbortSignal& abortSignal) {
        SignInResult result;
        // The grant, the user's details and the keeping of the granted refresh token are one exchange
        // under way: the stop lets it end before it aborts the requests, or the grant the service
        // made is lost and the user signs in again. The token is kept only after the details, which
        // say whether the client takes this account at all. Once the stop has begun nothing is sent.
        const http::TokenExchanges::Hold exchange = manager.tokenExchanges().begin();
        if (!exchange) {
            Logger::Info("The client stops: the authorization code is not exchanged.");
            result.state = SignInResult::State::TimedOut;
            return result;
        }
        try {
            result = strategy->doSignIn(abortSignal);
            if (result.state == SignInResult::State::Success && result.userId != 0 && !result.refreshToken.empty()) {
                manager.setAsAuthenticated(authenticatorTokensOf(result));
                if (!internals::resolveHttpUserData(manager, result, abortSignal)) {
                    Logger::Error("Error while resolving user info.");
                }
                // An account the client turns away (no user details) leaves no token behind.
                if (result.state == SignInResult::State::Success) {
                    keep(result.refreshToken);
                }
            }
        } catch (const std::exception& error) {
            Logger::Error("Failed to sign-in: {}", error.what());
        }
        return result;
    };
}

std::function<http::AuthenticationTokens(const fundamentals::AbortSignal&)>
createRefreshAccessTokenFunc(http::HttpManager& manager, std::string refreshToken, KeepRefreshToken keep)
{
    return
        [&manager, refreshToken = std::move(refreshToken), keep = std::move(keep)](const fundamentals::AbortSignal&) {
            // Held until the answer's refresh token is kept: the stop lets the exchange end so, and
            // sends none once it has begun.
            const http::TokenExchanges::Hold exchange = manager.tokenExchanges().begin();
            if (!exchange) {
                Logger::Info("The client stops: the stored refresh token is not exchanged and stays as it is.");
                return http::AuthenticationTokens::notSentAsTheClientStops();
            }
            try {
                auto tokens = refreshAccessToken(
                    manager, refreshToken, fundamentals::constants::environment::tolvanClientClientId(),
                    fundamentals::constants::environment::tolvanClientClientSecret(), manager.sessionId());
                // The service has now retired the token it was given: the new one is kept before
                // anything (the end of a one-shot run, a shut-down) can drop the operation's result.
                if (tokens.isSuccess()) {
                    keep(tokens.refreshToken());
                }
                return tokens;
            } catch (const std::exception& error) {
                Logger::Error("Failed to refresh access token: {}", error.what());
                return http::AuthenticationTokens(http::AuthenticationTokens::Status::Error);
            }
        };
}

std::function<ApiStatusAndResult(const fundamentals::AbortSignal&)> tryToAuthenticate(http::HttpManager& manager,
                                                                                      std::string refreshToken,
                                                                                      std::int64_t remainingSeconds,
                                                                                      KeepRefreshToken keep)
{
    return [&manager, refreshToken = std::move(refreshToken), remainingSeconds,
            keep = std::move(keep)](const fundamentals::AbortSignal& abortSignal) -> ApiStatusAndResult {
        fundamentals::Optional<connectivity::ApiStatus> status;
        try {
            status = connectivity::resolveHttpApiStatus(
                manager, abortSignal, http::synchronous_request::RetryPolicy::OnlyOnce, authenticatorApiStatusTimeout);
        } catch (const std::exception& error) {
            Logger::Error("Failed to resolve API status: {}", error.what());
        }
        if (!status || *status != connectivity::ApiStatus::Online) {
            return {connectivity::ApiStatus::Offline, fundamentals::nullOpt};
        }
        SignInResult result;
        if (manager.isSignedIn()) {
            result.userId = manager.userId();
            if (internals::resolveHttpUserData(manager, result, abortSignal)) {
                result.accessToken = manager.accessToken();
                result.refreshToken = manager.refreshToken();
                result.expiresIn = std::chrono::seconds(remainingSeconds);
            }
        } else if (!refreshToken.empty()) {
            const http::AuthenticationTokens tokens =
                createRefreshAccessTokenFunc(manager, refreshToken, keep)(abortSignal);
            if (tokens.isSuccess()) {
                result.accessToken = tokens.accessToken();
                result.refreshToken = tokens.refreshToken();
                result.expiresIn = tokens.expiresIn();
                result.userId = tokens.userId();
                result.sessionId = tokens.sessionId();
                manager.setAsAuthenticated(tokens);
                if (!internals::resolveHttpUserData(manager, result, abortSignal)) {
                    Logger::Warning("Failed to resolve the HTTP user data, but still returning what data was parsed.");
                }
            } else {
                result.state = tokens.isTimedOut() ? SignInResult::State::TimedOut : SignInResult::State::Failed;
                if (tokens.isRefused()) {
                    manager.noteSignInRefused();
                }
            }
        }
        return {connectivity::ApiStatus::Online, std::move(result)};
    };
}

}  // namespace

std::int64_t accessTokenTimerInterval(std::chrono::seconds expiresIn)
{
    if (expiresIn.count() < 0) {
        // An overdue remainder: refresh at the next service call.
        return 1;
    }
    return (expiresIn.count() * 3) >> 2;
}

std::int64_t Authenticator::AccessTokenTimer::elapsedSeconds() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock->now() - start).count() / 1'000'000'000;
}

bool Authenticator::AccessTokenTimer::isElapsed() const
{
    return intervalSeconds != 0 && elapsedSeconds() >= intervalSeconds;
}

std::int64_t Authenticator::AccessTokenTimer::remainingSeconds() const
{
    return intervalSeconds - elapsedSeconds();
}

// The HTTP layer calls in on its own threads, and a call may have begun, inside Qt's delivery,
// before it reaches any lock of the authenticator's: a disconnection does not wait for it. Each call
// passes this gate, which the connection's copy keeps alive, under its lock; the destruction closes
// the gate under the same lock, so it waits for a call under way and every later one finds nobody.
struct Authenticator::HttpLayerGate {
    std::mutex mutex;
    Authenticator* authenticator = nullptr;

    template <typename Call>
    void pass(Call&& call)
    {
        const std::lock_guard guard(mutex);
        if (authenticator != nullptr) {
            call(*authenticator);
        }
    }

    void close()
    {
        std::unique_lock guard(mutex, std::try_to_lock);
        if (!guard.owns_lock()) {
            Logger::Debug("The authenticator waits for the HTTP layer's call under way.");
            guard.lock();
        }
        authenticator = nullptr;
    }
};

Authenticator::Authenticator(http::HttpManager& httpManager, std::function<void()> clearUserCredentials,
                             std::unique_ptr<RefreshToken> refreshTokenProvider, const Clock& clock)
    : m_httpManager(httpManager), m_httpLayerGate(std::make_shared<HttpLayerGate>()),
      m_clearUserCredentials(std::move(clearUserCredentials)), m_refreshTokenProvider(std::move(refreshTokenProvider)),
      m_executor(std::make_unique<scheduling::OperationExecutor>("Authenticator executor", 1)), m_clock(clock)
{
    if (!m_clearUserCredentials) {
        throw error_handling::TracedError("'Clear user credentials' functor cannot be null!");
    }
    if (!m_refreshTokenProvider) {
        throw error_handling::TracedError("Refresh token provider cannot be null!");
    }
    m_httpLayerGate->authenticator = this;
    const auto gate = m_httpLayerGate;
    connect(
        &m_httpManager, &http::HttpManager::accessTokenExpired, this,
        [gate] { gate->pass([](Authenticator& authenticator) { authenticator.refreshAccessToken(); }); },
        Qt::DirectConnection);
    connect(
        &m_httpManager, &http::HttpManager::accessTokenRefreshed, this,
        [gate](const http::AuthenticationTokens& tokens) {
            gate->pass([&tokens](Authenticator& authenticator) {
                authenticator.handleAccessTokenRefreshedExternally(tokens);
            });
        },
        Qt::DirectConnection);
    connect(
        &m_httpManager, &http::HttpManager::authLost, this,
        [gate] { gate->pass([](Authenticator& authenticator) { emit authenticator.signOutFinished(); }); },
        Qt::DirectConnection);
}

Authenticator::~Authenticator()
{
    m_httpLayerGate->close();
    disconnect(&m_httpManager, nullptr, this, nullptr);
    {
        const std::lock_guard guard(m_mutex);
        m_hearsNoMoreRefreshes = true;
    }
    m_accessTokenTimer.reset();
    m_executor->shutdown();
    m_executor.reset();
}

void Authenticator::signInWithAuthorizationCode(const std::string& code)
{
    auto strategy = std::make_shared<internals::AuthorizationCodeAuthStrategy>(m_httpManager, code);
    m_executor->runProducer<SignInResult>(
        "Sign in with authorization code", signInWithAuthStrategy(m_httpManager, std::move(strategy), keeper()),
        [this](SignInResult&& result) { handleSignInFinished(AuthenticationMethod::AuthorizationCode, result); },
        [](const std::exception& error) {
            Logger::Error("Unexpected error during sign-in with authorization code: {}", error.what());
        });
}

void Authenticator::signInWithPersistedRefreshToken()
{
    const auto token = m_refreshTokenProvider->tryLoad();
    if (!token) {
        throw error_handling::TracedError("Cannot sign in with persisted refresh token because it doesn't exist");
    }
    m_executor->runProducer<ApiStatusAndResult>(
        "Sign in with persisted refresh token", tryToAuthenticate(m_httpManager, *token, 0, keeper()),
        [this](ApiStatusAndResult&& outcome) {
            handleSignInFinished(AuthenticationMethod::PersistedRefreshToken,
                                 outcome.second ? *outcome.second : SignInResult{});
        },
        [](const std::exception& error) {
            Logger::Error("Unexpected error during sign-in with refresh token: {}", error.what());
        });
}

void Authenticator::signInWithExternalRefreshToken(const std::string& token)
{
    {
        const std::lock_guard guard(m_mutex);
        m_refreshTokenProvider->store(token);
    }
    signInWithPersistedRefreshToken();
}

bool Authenticator::authenticateCurrentUser()
{
    std::int64_t remaining = 0;
    if (m_accessTokenTimer) {
        remaining = m_accessTokenTimer->remainingSeconds();
    }
    if (!m_accessTokenTimer || remaining == 0) {
        if (m_httpManager.isSignedIn()) {
            refreshAccessToken();
            return false;
        }
        remaining = 0;
    } else if (remaining > 0 && m_httpManager.isSignedIn()) {
        Logger::Debug("Omitting refreshing access token, as it is still valid (and token timer is not yet elapsed).");
        return false;
    }
    std::string token = m_httpManager.refreshToken();
    if (token.empty()) {
        const auto stored = m_refreshTokenProvider->tryLoad();
        if (!stored) {
            return false;
        }
        token = *stored;
    }
    m_executor->runProducer<ApiStatusAndResult>(
        "Refresh access token to authenticate current user",
        tryToAuthenticate(m_httpManager, token, remaining, keeper()),
        [this](ApiStatusAndResult&& outcome) {
            emit apiStatusChecked(outcome.first);
            if (outcome.second) {
                handleSignInFinished(AuthenticationMethod::Reauthentication, *outcome.second);
            }
        },
        [](const std::exception& error) { Logger::Error("Unexpected error during authentication: {}", error.what()); });
    return true;
}

void Authenticator::refreshAccessToken()
{
    const std::lock_guard guard(m_mutex);
    if (m_hearsNoMoreRefreshes) {
        return;
    }
    if (!m_executor->empty()) {
        Logger::Debug("Won't refresh access token due to pending operations: {}", m_executor->text());
        return;
    }
    const auto token = m_refreshTokenProvider->tryLoad();
    if (!token) {
        Logger::Debug("Won't refresh access token: refresh token has no value.");
        return;
    }
    m_executor->runProducer<http::AuthenticationTokens>(
        "Refresh access token", createRefreshAccessTokenFunc(m_httpManager, *token, keeper()),
        [this](http::AuthenticationTokens&& tokens) { handleAccessTokenRefreshed(tokens); },
        [](const std::exception& error) {
            Logger::Error("Unexpected error during refreshing access token: {}", error.what());
        });
}

void Authenticator::handleAccessTokenRefreshed(const http::AuthenticationTokens& tokens)
{
    if (tokens.isNotSentAsTheClientStops()) {
        Logger::Info("The access token is not refreshed: the client stops.");
        return;
    }
    if (!tokens.isSuccess()) {
        Logger::Warning("Failed to refresh access token.");
        if (tokens.isRefused()) {
            m_httpManager.noteSignInRefused();
        }
        return;
    }
    const std::int64_t interval = accessTokenTimerInterval(tokens.expiresIn());
    Logger::Info("Successfully refreshed access token. Setting accessTokenTimer to new expiration: {} seconds.",
                 interval);
    m_httpManager.setAsAuthenticated(tokens);
    armTimer(interval);
    emit accessTokenRefreshed(tokens);
}

void Authenticator::handleAccessTokenRefreshedExternally(const http::AuthenticationTokens& tokens)
{
    if (!tokens.isSuccess()) {
        return;
    }
    // On the HTTP layer's thread: the destructor waits for this call to end.
    const std::lock_guard guard(m_mutex);
    if (m_hearsNoMoreRefreshes) {
        return;
    }
    // The HTTP layer's own refresh rotated the token: kept at once, on the thread that got it.
    keepRefreshToken(tokens.refreshToken());
    const std::chrono::seconds expiresIn = tokens.expiresIn();
    m_executor->runProducer<void*>(
        "Updating timer for externally refreshed access token",
        [](const fundamentals::AbortSignal&) { return scheduling::OperationExecutor::NoProducerReturnValue; },
        [this, expiresIn](void*&&) {
            const std::int64_t interval = accessTokenTimerInterval(expiresIn);
            Logger::Info("Resetting accessTokenTimer to new expiration: {} seconds.", interval);
            armTimer(interval);
        },
        [](const std::exception&) {});
}

void Authenticator::handleSignInFinished(AuthenticationMethod method, const SignInResult& result)
{
    if (result.state == SignInResult::State::Success) {
        const std::int64_t interval = accessTokenTimerInterval(result.expiresIn);
        Logger::Info("Successfully Signed in. Setting accessTokenTimer to new expiration: {} seconds.", interval);
        armTimer(interval);
    }
    emit signInFinished(method, result);
}

void Authenticator::keepRefreshToken(const std::string& token)
{
    if (token.empty()) {
        return;
    }
    const std::lock_guard guard(m_mutex);
    if (m_keepsNoMoreTokens) {
        return;
    }
    if (!m_refreshTokenProvider->store(token)) {
        Logger::Error("The refresh token the service granted could not be stored: the next start will need a new "
                      "sign-in.");
    }
}

std::function<void(const std::string&)> Authenticator::keeper()
{
    return [this](const std::string& token) { keepRefreshToken(token); };
}

void Authenticator::armTimer(std::int64_t intervalSeconds)
{
    m_accessTokenTimer = AccessTokenTimer{m_clock.now(), intervalSeconds, &m_clock};
}

void Authenticator::serviceCalls()
{
    if (m_accessTokenTimer && m_accessTokenTimer->isElapsed()) {
        Logger::Debug("Triggering access token refresh via service calls");
        refreshAccessToken();
    }
    m_executor->runConsumers();
}

void Authenticator::signOut()
{
    m_accessTokenTimer.reset();
    m_httpManager.signOut();
}

// The stored sign-in is deleted here for a sign-in the service no longer takes, on whichever
// thread the refusal came (a request's thread):
// | the exchanges of a refresh token | the stored credentials                               |
// |----------------------------------|------------------------------------------------------|
// | open (the client runs)           | deleted                                              |
// | closed (the stop has begun)      | kept: a refusal answered as the stop begins, or one  |
// |                                  | of a request the stop cut, says nothing the next     |
// |                                  | start cannot find out itself                         |
// | anything else                    | kept                                                 |
// The user's own sign-out (clearPersistedCredentials) and the stop's own clearing when the user
// chose not to stay signed in (shutdown()) delete it in every state: the user asked for it.
void Authenticator::forgetSignInTheServiceRefused()
{
    if (m_httpManager.tokenExchanges().isClosed()) {
        Logger::Info("The client stops: the stored sign-in is kept for the next start.");
        return;
    }
    const std::lock_guard guard(m_mutex);
    m_clearUserCredentials();
    m_refreshTokenProvider->remove();
}

void Authenticator::clearPersistedCredentials()
{
    // A grant still under way when the user signs out must not store its token afterwards: the
    // client restarts signed out, with an authenticator of its own.
    const std::lock_guard guard(m_mutex);
    m_keepsNoMoreTokens = true;
    m_clearUserCredentials();
    m_refreshTokenProvider->remove();
}

void Authenticator::shutdown(bool clearCredentials)
{
    if (clearCredentials) {
        Logger::Info("Clearing credentials on Authenticator shutdown.");
        // A grant still under way when the user signs out must not store its token afterwards.
        const std::lock_guard guard(m_mutex);
        m_keepsNoMoreTokens = true;
        m_clearUserCredentials();
        m_refreshTokenProvider->remove();
    }
    m_executor->shutdown();
    m_accessTokenTimer.reset();
}

bool Authenticator::persistedRefreshTokenExists()
{
    return m_refreshTokenProvider->exists();
}

fundamentals::Optional<std::string> Authenticator::storedRefreshToken()
{
    const std::lock_guard guard(m_mutex);
    return m_refreshTokenProvider->tryLoad();
}

const http::AuthenticatedToken& Authenticator::authenticationClient() const
{
    return m_httpManager;
}

}  // namespace tolvan::authentication
