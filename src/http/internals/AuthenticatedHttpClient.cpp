#include "http/internals/AuthenticatedHttpClient.h"

#include "http/HttpStatusCode.h"
#include "http/LogChannels.h"
#include "http/ResponseListener.h"
#include "http/internals/HttpClient.h"
#include "http/internals/ThreadedHttpClient.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace tolvan::http::internals {
namespace {

using logging::obfuscation::maskSecret;
using service_library::Logger;

std::string authenticatedSteadyText(std::chrono::steady_clock::time_point point)
{
    return fmt::format("{}ns", point.time_since_epoch().count());
}

void authenticatedFail(const ResponseListener::ErrorType error, AuthenticatedHttpClient::ScheduledRequest& entry)
{
    if (entry.listener) {
        entry.listener->onError(entry.request, error, fundamentals::nullOpt);
    }
}

// Hands the request on at once, after its delay or at its time.
void authenticatedDispatch(RequestSender& sender, HttpRequest& request, std::shared_ptr<ResponseListener> listener,
                           const fundamentals::Optional<std::chrono::milliseconds>& delay,
                           const fundamentals::Optional<std::chrono::steady_clock::time_point>& sendAt)
{
    if (delay) {
        sender.sendRequestAfter(*delay, request, std::move(listener));
    } else if (sendAt) {
        sender.sendRequestAt(*sendAt, request, std::move(listener));
    } else {
        sender.sendRequest(request, std::move(listener));
    }
}

}  // namespace

// Passes each response through the client's 401 handling before the real listener sees it, and
// forgets the request's 401 count once it has its final outcome.
class AuthenticatedHttpClient::ResponseCheck : public ResponseListener {
public:
    ResponseCheck(AuthenticatedHttpClient& client, std::shared_ptr<ResponseListener> listener)
        : m_client(client), m_listener(std::move(listener))
    {
    }

    void onStarted(const HttpRequest& request) override
    {
        if (m_listener) {
            m_listener->onStarted(request);
        }
    }
    void onResponse(const HttpRequest& request, const HttpResponse& response) override
    {
        if (m_client.checkResponse(request, response, m_listener) && m_listener) {
            m_listener->onResponse(request, response);
        }
    }
    void onError(const HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<HttpResponse>& response) override
    {
        m_client.forgetRetries(request.requestId());
        if (m_listener) {
            m_listener->onError(request, error, response);
        }
    }

private:
    AuthenticatedHttpClient& m_client;
    std::shared_ptr<ResponseListener> m_listener;
};

AuthenticatedHttpClient::AuthenticatedHttpClient(
    std::string_view clientId, std::string_view clientSecret,
    const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
    const fundamentals::Optional<std::string>& userAgent, unsigned long gameDownloadProcessorCount,
    fundamentals::Optional<BytesPerSecond> bandwidthLimit, const fundamentals::PauseSignal& pauseSignal,
    const fundamentals::Optional<std::string>& etagsDbSuffix, unsigned long normalProcessorCount,
    std::shared_ptr<AuthenticationListener> listener, TokensRequester tokensRequester)
    : m_clientId(clientId), m_clientSecret(clientSecret), m_clock(clock),
      m_client(std::make_unique<ThreadedHttpClient>(clock, userAgent, gameDownloadProcessorCount,
                                                    std::move(bandwidthLimit), pauseSignal, etagsDbSuffix,
                                                    normalProcessorCount)),
      m_tokensRequester(std::move(tokensRequester))
{
    if (listener) {
        m_listeners.push_back(std::move(listener));
    }
    connect(m_client.get(), &ThreadedHttpClient::speedUpdated, this, &AuthenticatedHttpClient::speedUpdated,
            Qt::DirectConnection);
    connect(m_client.get(), &ThreadedHttpClient::receivedNotAcceptableResponse, this,
            &AuthenticatedHttpClient::receivedNotAcceptableResponse, Qt::DirectConnection);
}

AuthenticatedHttpClient::~AuthenticatedHttpClient()
{
    try {
        Logger::Trace("Destroying authenticated HTTP client.");
        m_client.reset();
        Logger::Trace("Authenticated HTTP client destruction complete.");
    } catch (...) {
        std::terminate();
    }
}

void AuthenticatedHttpClient::sendRequest(HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    route(request, std::move(listener), fundamentals::nullOpt, fundamentals::nullOpt);
}

void AuthenticatedHttpClient::sendRequestAfter(const std::chrono::milliseconds& delay, HttpRequest& request,
                                               std::shared_ptr<ResponseListener> listener)
{
    route(request, std::move(listener), delay, fundamentals::nullOpt);
}

void AuthenticatedHttpClient::sendRequestAt(const std::chrono::steady_clock::time_point& when, HttpRequest& request,
                                            std::shared_ptr<ResponseListener> listener)
{
    route(request, std::move(listener), fundamentals::nullOpt, when);
}

void AuthenticatedHttpClient::route(HttpRequest& request, std::shared_ptr<ResponseListener> listener,
                                    const fundamentals::Optional<std::chrono::milliseconds>& delay,
                                    const fundamentals::Optional<std::chrono::steady_clock::time_point>& sendAt)
{
    if (request.authenticationMethod == HttpRequest::AuthenticationMethod::NoAuthentication) {
        authenticatedDispatch(m_client->selectSender(request.type()), request, std::move(listener), delay, sendAt);
        return;
    }
    TokenState state;
    bool valid;
    {
        std::unique_lock lock(m_mutex);
        state = m_accessTokenState;
        valid = isValidAt(m_clock.now(), lock);
    }
    if (state == TokenState::NotAvailable) {
        Logger::Critical("No request should be sent before any login action. Resource: {}", request.path.toStdString());
        if (listener) {
            listener->onError(request, ResponseListener::ErrorType::Other, fundamentals::nullOpt);
        }
        return;
    }
    if (valid) {
        sendWithAuthentication(request, std::move(listener), delay, sendAt);
        return;
    }
    scheduleForSendingWithAuthenticationLater(request, std::move(listener), delay, sendAt);
}

void AuthenticatedHttpClient::sendWithAuthentication(
    HttpRequest& request, std::shared_ptr<ResponseListener> listener,
    const fundamentals::Optional<std::chrono::milliseconds>& delay,
    const fundamentals::Optional<std::chrono::steady_clock::time_point>& sendAt)
{
    if (request.authenticationMethod == HttpRequest::AuthenticationMethod::AuthorizationHeader) {
        std::string header;
        {
            const std::lock_guard guard(m_mutex);
            header = m_authorizationHeader;
        }
        request.headers.replace(authorization::headerAuthorization, header);
        Logger::ChannelDebug(httpTrafficChannel, "Sending request with authorization header: {}", maskSecret(header));
    } else {
        std::string token;
        {
            const std::lock_guard guard(m_mutex);
            token = m_accessToken;
        }
        // A re-send carries the token of this moment in place of the one it had.
        request.query.erase(authorization::paramAuthorization);
        request.query.addEncoded(authorization::paramAuthorization, token);
        Logger::ChannelDebug(httpTrafficChannel, "Sending request with authorization param: {}", maskSecret(token));
    }
    auto check = std::make_shared<ResponseCheck>(*this, std::move(listener));
    authenticatedDispatch(m_client->selectSender(request.type()), request, std::move(check), delay, sendAt);
}

void AuthenticatedHttpClient::scheduleForSendingWithAuthenticationLater(
    const HttpRequest& request, std::shared_ptr<ResponseListener> listener,
    const fundamentals::Optional<std::chrono::milliseconds>& delay,
    const fundamentals::Optional<std::chrono::steady_clock::time_point>& sendAt)
{
    Logger::Info("Scheduling a request for sending later. URL: '{}'", formatText(request, "uo"));
    std::vector<ScheduledRequest> overflow;
    std::size_t length = 0;
    {
        const std::lock_guard guard(m_scheduledMutex);
        m_scheduledRequests.push_back(ScheduledRequest{request, std::move(listener), delay, sendAt});
        while (m_scheduledRequests.size() > maximumScheduledRequests) {
            overflow.push_back(std::move(m_scheduledRequests.front()));
            m_scheduledRequests.pop_front();
        }
        length = m_scheduledRequests.size();
    }
    for (ScheduledRequest& entry : overflow) {
        Logger::Warning("Too many requests wait for a valid access token; failing the oldest [{}].",
                        entry.request.requestId());
        forgetRetries(entry.request.requestId());
        authenticatedFail(ResponseListener::ErrorType::Other, entry);
    }
    bool invalid;
    {
        const std::lock_guard guard(m_mutex);
        invalid = m_accessTokenState == TokenState::Invalid;
    }
    if (invalid && length == 1) {
        refresh();
    }
}

bool AuthenticatedHttpClient::checkResponse(const HttpRequest& request, const HttpResponse& response,
                                            const std::shared_ptr<ResponseListener>& listener)
{
    if (response.statusCode && *response.statusCode == HttpStatusCode::Unauthorized) {
        std::uint32_t count = 0;
        {
            std::unique_lock lock(m_mutex);
            const auto sent = request.headers.firstValue(authorization::headerAuthorization);
            if (m_accessTokenState == TokenState::Valid && sent && *sent == m_authorizationHeader) {
                Logger::Warning("It was the current authorization header that failed; invalidating access token.");
                changeState(TokenState::Invalid, lock);
            }
            count = ++m_authenticationRetries[request.requestId()];
        }
        if (count < maximumAuthenticationAttempts) {
            scheduleForSendingWithAuthenticationLater(request, listener, fundamentals::nullOpt, fundamentals::nullOpt);
            return false;
        }
        Logger::Warning("Request {} exceeded authentication retry limit.", request.requestId());
    }
    forgetRetries(request.requestId());
    return true;
}

void AuthenticatedHttpClient::forgetRetries(std::uint64_t requestId)
{
    const std::lock_guard guard(m_mutex);
    m_authenticationRetries.erase(requestId);
}

void AuthenticatedHttpClient::refresh()
{
    // Held until the listeners have kept the answer's tokens: the stop lets the exchange end so.
    const TokenExchanges::Hold exchange = m_tokenExchanges.begin();
    if (!exchange) {
        Logger::Info(
            "The client stops: the access token is not refreshed, and the stored refresh token stays as it is.");
        return;
    }
    std::string token;
    fundamentals::Optional<std::string> sessionId;
    {
        const std::lock_guard guard(m_mutex);
        token = m_refreshToken;
        sessionId = m_sessionId;
    }
    Logger::ChannelInfo(securityChannel, "Performing a refresh request: refresh token={}", maskSecret(token));
    const AuthenticationTokens result = m_tokensRequester(m_client->selectSender(HttpRequest::Type::Normal), token,
                                                          m_clientId, m_clientSecret, sessionId);
    TokenState before;
    {
        const std::lock_guard guard(m_mutex);
        before = m_accessTokenState;
    }
    switch (result.status()) {
    case AuthenticationTokens::Status::Success: {
        {
            const std::lock_guard guard(m_mutex);
            ++m_refreshesTellingListeners;
        }
        // Ends the hold on the waiting requests however the listeners return.
        const std::unique_ptr<AuthenticatedHttpClient, void (*)(AuthenticatedHttpClient*)> told(
            this, [](AuthenticatedHttpClient* client) {
                const std::lock_guard guard(client->m_mutex);
                --client->m_refreshesTellingListeners;
            });
        setAsAuthenticated(result);
        Logger::ChannelInfo(securityChannel, "Finished authentication: access token={}, refresh token={}",
                            maskSecret(result.accessToken()), maskSecret(result.refreshToken()));
        for (const auto& listener : listenersCopy()) {
            if (before == TokenState::NotAvailable) {
                listener->onAuthSuccess(result);
            } else {
                listener->onAuthRefresh(result);
            }
        }
        break;
    }
    case AuthenticationTokens::Status::InvalidRequest:
        Logger::Warning("Authorization response is HTTP_INVALID_REQUEST; assuming our credentials are invalid.");
        for (const auto& listener : listenersCopy()) {
            listener->onAuthLost();
        }
        break;
    case AuthenticationTokens::Status::Error:
    case AuthenticationTokens::Status::Denied: {
        const bool denied = result.status() == AuthenticationTokens::Status::Denied;
        if (before == TokenState::NotAvailable) {
            if (denied) {
                Logger::Info("Access is denied during authentication.");
            } else {
                Logger::Warning("Failed to authenticate.");
            }
            for (const auto& listener : listenersCopy()) {
                listener->onAuthFailure(result);
            }
        } else {
            if (denied) {
                Logger::Info("Access is denied during refresh authentication.");
            } else {
                Logger::Warning("Failed to refresh authentication.");
            }
            failScheduledRequests();
            for (const auto& listener : listenersCopy()) {
                listener->onAuthRefreshFailure(result);
            }
        }
        break;
    }
    case AuthenticationTokens::Status::TimedOut:
        break;
    }
}

void AuthenticatedHttpClient::failScheduledRequests()
{
    std::deque<ScheduledRequest> failed;
    {
        const std::lock_guard guard(m_scheduledMutex);
        failed.swap(m_scheduledRequests);
    }
    Logger::Info("Failing {} scheduled requests", failed.size());
    for (ScheduledRequest& entry : failed) {
        forgetRetries(entry.request.requestId());
        authenticatedFail(ResponseListener::ErrorType::Other, entry);
    }
}

void AuthenticatedHttpClient::setAsAuthenticated(const AuthenticationTokens& tokens)
{
    Logger::Debug("Setting user as authenticated with userId {}.", tokens.userId());
    std::unique_lock lock(m_mutex);
    changeState(TokenState::Valid, lock);
    m_refreshToken = tokens.refreshToken();
    m_accessToken = tokens.accessToken();
    m_accessTokenExpiry = m_clock.now() + tokens.expiresIn();
    m_authorizationHeader = authorization::constructAuthorizationHeader(tokens.accessToken());
    m_userId = tokens.userId();
    m_sessionId = tokens.sessionId();
}

void AuthenticatedHttpClient::setAsAuthenticatedOffline(const unsigned long long& userId)
{
    Logger::Debug("Setting user as authenticated offline with userId {}.", userId);
    const std::lock_guard guard(m_mutex);
    m_userId = userId;
}

void AuthenticatedHttpClient::signOut()
{
    {
        const std::lock_guard guard(m_mutex);
        if (m_accessTokenState == TokenState::NotAvailable) {
            return;
        }
    }
    clearAuthentication();
}

void AuthenticatedHttpClient::clearAuthentication()
{
    Logger::Info("Clearing authentication.");
    {
        std::unique_lock lock(m_mutex);
        m_userId = 0;
        m_sessionId.reset();
        changeState(TokenState::NotAvailable, lock);
        m_accessToken.clear();
        m_refreshToken.clear();
    }
    for (const auto& listener : listenersCopy()) {
        listener->onAuthLost();
    }
}

void AuthenticatedHttpClient::registerAuthListener(const std::shared_ptr<AuthenticationListener>& listener)
{
    const std::lock_guard guard(m_mutex);
    m_listeners.push_back(listener);
}

void AuthenticatedHttpClient::unregisterAuthListener(const std::shared_ptr<AuthenticationListener>& listener)
{
    const std::lock_guard guard(m_mutex);
    std::erase(m_listeners, listener);
}

std::string AuthenticatedHttpClient::refreshToken() const
{
    const std::lock_guard guard(m_mutex);
    return m_refreshToken;
}

std::string AuthenticatedHttpClient::accessToken() const
{
    const std::lock_guard guard(m_mutex);
    return m_accessToken;
}

TokenState AuthenticatedHttpClient::accessTokenState() const
{
    const std::lock_guard guard(m_mutex);
    return m_accessTokenState;
}

std::uint64_t AuthenticatedHttpClient::userId() const
{
    const std::lock_guard guard(m_mutex);
    return m_userId;
}

fundamentals::Optional<std::string> AuthenticatedHttpClient::sessionId() const
{
    const std::lock_guard guard(m_mutex);
    return m_sessionId;
}

bool AuthenticatedHttpClient::isAccessTokenValid() const
{
    std::unique_lock lock(m_mutex);
    return isValidAt(m_clock.now(), lock);
}

bool AuthenticatedHttpClient::hasAccessTokenExpired() const
{
    const std::lock_guard guard(m_mutex);
    return m_accessTokenState == TokenState::Valid && m_accessTokenExpiry < m_clock.now();
}

bool AuthenticatedHttpClient::isValidAt(std::chrono::steady_clock::time_point now,
                                        const std::unique_lock<std::mutex>&) const
{
    return m_accessTokenState == TokenState::Valid && !(m_accessTokenExpiry < now);
}

void AuthenticatedHttpClient::processListeners()
{
    {
        std::unique_lock lock(m_mutex);
        const auto now = m_clock.now();
        if (m_accessTokenState != TokenState::Valid || !(m_accessTokenExpiry < now)) {
            return;
        }
        Logger::Info("Assuming that current access token has expired: now={}, expires={}", authenticatedSteadyText(now),
                     authenticatedSteadyText(m_accessTokenExpiry));
        changeState(TokenState::Invalid, lock);
    }
    for (const auto& listener : listenersCopy()) {
        listener->onAccessTokenExpired();
    }
}

void AuthenticatedHttpClient::scheduleRequests()
{
    std::deque<ScheduledRequest> ready;
    {
        const std::lock_guard guard(m_mutex);
        if (m_accessTokenState != TokenState::Valid || m_refreshesTellingListeners > 0) {
            return;
        }
    }
    {
        const std::lock_guard guard(m_scheduledMutex);
        if (m_scheduledRequests.empty()) {
            return;
        }
        ready.swap(m_scheduledRequests);
    }
    Logger::Info("Sending {} scheduled requests.", ready.size());
    for (ScheduledRequest& entry : ready) {
        sendWithAuthentication(entry.request, std::move(entry.listener), entry.delay, entry.sendAt);
    }
}

std::size_t AuthenticatedHttpClient::scheduledRequestCount() const
{
    const std::lock_guard guard(m_scheduledMutex);
    return m_scheduledRequests.size();
}

std::size_t AuthenticatedHttpClient::authenticationRetryEntries() const
{
    const std::lock_guard guard(m_mutex);
    return m_authenticationRetries.size();
}

void AuthenticatedHttpClient::changeState(TokenState newState, const std::unique_lock<std::mutex>&)
{
    Logger::Info("Changing access token state from '{}' to '{}'.", m_accessTokenState, newState);
    m_accessTokenState = newState;
}

AuthenticatedHttpClient::Listeners AuthenticatedHttpClient::listenersCopy() const
{
    const std::lock_guard guard(m_mutex);
    return m_listeners;
}

void AuthenticatedHttpClient::changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit)
{
    m_client->changeBandwidthLimit(limit);
}

bool AuthenticatedHttpClient::isBandwidthLimitActive() const
{
    return m_client->isBandwidthLimitActive();
}

void AuthenticatedHttpClient::changeGameDownloadProcessorCount(unsigned long count)
{
    m_client->changeGameDownloadProcessorCount(count);
}

void AuthenticatedHttpClient::changeNormalProcessorCount(unsigned long count)
{
    m_client->changeNormalProcessorCount(count);
}

void AuthenticatedHttpClient::enableDownloadSpeedCalculations()
{
    m_client->enableDownloadSpeedCalculations();
}

void AuthenticatedHttpClient::disableDownloadSpeedCalculations()
{
    m_client->disableDownloadSpeedCalculations();
}

void AuthenticatedHttpClient::abortAllRequests()
{
    m_client->selectSender(HttpRequest::Type::Normal).abortAllRequests();
    if (m_client->gameDownloadProcessorCount() != 0) {
        m_client->selectSender(HttpRequest::Type::GameDownload).abortAllRequests();
    }
}

bool AuthenticatedHttpClient::hasAbortedAllRequests() const
{
    return m_client->selectSender(HttpRequest::Type::Normal).hasAbortedAllRequests();
}

void AuthenticatedHttpClient::addExtraHeadersProvider(const ExtraHeadersProvider& provider)
{
    m_client->selectSender(HttpRequest::Type::Normal).addExtraHeadersProvider(provider);
    if (m_client->gameDownloadProcessorCount() != 0) {
        m_client->selectSender(HttpRequest::Type::GameDownload).addExtraHeadersProvider(provider);
    }
}

}  // namespace tolvan::http::internals
