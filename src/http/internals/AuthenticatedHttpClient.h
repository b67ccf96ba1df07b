#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SimpleClock.h"
#include "http/AuthenticationTokens.h"
#include "http/BytesPerSecond.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/TokenExchanges.h"
#include "http/TokenState.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::http::internals {

class ThreadedHttpClient;

// Exchanges a refresh token for new tokens, synchronously, through the given sender.
using TokensRequester = std::function<AuthenticationTokens(
    RequestSender& sender, const std::string& refreshToken, const std::string_view& clientId,
    const std::string_view& clientSecret, const fundamentals::Optional<std::string>& sessionId)>;

// Puts the signed-in user's access token on the requests that need it, holds them back while no
// usable token exists, refreshes the token by itself after it was found invalid and re-sends
// requests answered with 401 (at most three times). Owns the threaded client that sends.
// Every operation may be called from any thread; listeners are told on the thread of the event,
// with no lock of this client held.
class AuthenticatedHttpClient : public QObject {
    Q_OBJECT

public:
    // One request held back until a valid token exists.
    struct ScheduledRequest {
        HttpRequest request;
        std::shared_ptr<ResponseListener> listener;
        fundamentals::Optional<std::chrono::milliseconds> delay;
        fundamentals::Optional<std::chrono::steady_clock::time_point> sendAt;
    };

    // Requests held back beyond this number fail, oldest first, with ErrorType Other.
    static constexpr std::size_t maximumScheduledRequests = 1000;
    // A request is sent at most this many times because of 401 answers.
    static constexpr std::uint32_t maximumAuthenticationAttempts = 4;

    // The client id and secret are kept as views: their texts must outlive the client.
    AuthenticatedHttpClient(std::string_view clientId, std::string_view clientSecret,
                            const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                            const fundamentals::Optional<std::string>& userAgent,
                            unsigned long gameDownloadProcessorCount,
                            fundamentals::Optional<BytesPerSecond> bandwidthLimit,
                            const fundamentals::PauseSignal& pauseSignal,
                            const fundamentals::Optional<std::string>& etagsDbSuffix,
                            unsigned long normalProcessorCount, std::shared_ptr<AuthenticationListener> listener,
                            TokensRequester tokensRequester);
    ~AuthenticatedHttpClient() override;
    AuthenticatedHttpClient(const AuthenticatedHttpClient&) = delete;
    AuthenticatedHttpClient& operator=(const AuthenticatedHttpClient&) = delete;

    void sendRequest(HttpRequest& request, std::shared_ptr<ResponseListener> listener);
    void sendRequestAfter(const std::chrono::milliseconds& delay, HttpRequest& request,
                          std::shared_ptr<ResponseListener> listener);
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, HttpRequest& request,
                       std::shared_ptr<ResponseListener> listener);

    void setAsAuthenticated(const AuthenticationTokens& tokens);
    void setAsAuthenticatedOffline(const unsigned long long& userId);
    void signOut();
    void clearAuthentication();

    void registerAuthListener(const std::shared_ptr<AuthenticationListener>& listener);
    void unregisterAuthListener(const std::shared_ptr<AuthenticationListener>& listener);

    // Copies taken under the lock: sign-in events rewrite the fields on other threads.
    std::string refreshToken() const;
    std::string accessToken() const;
    TokenState accessTokenState() const;
    std::uint64_t userId() const;
    fundamentals::Optional<std::string> sessionId() const;
    bool isAccessTokenValid() const;
    bool hasAccessTokenExpired() const;

    // The expiry check: a valid token past its expiry becomes invalid and listeners hear of it.
    void processListeners();
    // Sends the held-back requests when a valid token exists.
    void scheduleRequests();

    std::size_t scheduledRequestCount() const;
    // Requests with an open 401 count (tests and diagnostics).
    std::size_t authenticationRetryEntries() const;

    void changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit);
    bool isBandwidthLimitActive() const;
    void changeGameDownloadProcessorCount(unsigned long count);
    void changeNormalProcessorCount(unsigned long count);
    void enableDownloadSpeedCalculations();
    void disableDownloadSpeedCalculations();
    void abortAllRequests();
    // Whether the normal requests' sender was aborted.
    bool hasAbortedAllRequests() const;
    void addExtraHeadersProvider(const ExtraHeadersProvider& provider);
    // Every exchange of a refresh token of this client, its own refreshes and those sent through it.
    TokenExchanges& tokenExchanges() { return m_tokenExchanges; }

signals:
    void speedUpdated(const tolvan::http::BytesPerSecond& speed);
    void receivedNotAcceptableResponse();

private:
    using Listeners = std::vector<std::shared_ptr<AuthenticationListener>>;
    class ResponseCheck;
    friend class ResponseCheck;

    void route(HttpRequest& request, std::shared_ptr<ResponseListener> listener,
               const fundamentals::Optional<std::chrono::milliseconds>& delay,
               const fundamentals::Optional<std::chrono::steady_clock::time_point>& sendAt);
    void sendWithAuthentication(HttpRequest& request, std::shared_ptr<ResponseListener> listener,
                                const fundamentals::Optional<std::chrono::milliseconds>& delay,
                                const fundamentals::Optional<std::chrono::steady_clock::time_point>& sendAt);
    void scheduleForSendingWithAuthenticationLater(
        const HttpRequest& request, std::shared_ptr<ResponseListener> listener,
        const fundamentals::Optional<std::chrono::milliseconds>& delay,
        const fundamentals::Optional<std::chrono::steady_clock::time_point>& sendAt);
    // True when the listener is to hear of the response.
    bool checkResponse(const HttpRequest& request, const HttpResponse& response,
                       const std::shared_ptr<ResponseListener>& listener);
    void forgetRetries(std::uint64_t requestId);
    void refresh();
    void failScheduledRequests();
    void changeState(TokenState newState, const std::unique_lock<std::mutex>& lock);
    Listeners listenersCopy() const;
    bool isValidAt(std::chrono::steady_clock::time_point now, const std::unique_lock<std::mutex>& lock) const;

    const std::string_view m_clientId;
    const std::string_view m_clientSecret;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    std::unique_ptr<ThreadedHttpClient> m_client;

    mutable std::mutex m_mutex;  // the token fields, the state, the retry table and the listeners
    Listeners m_listeners;
    std::map<std::uint64_t, std::uint32_t> m_authenticationRetries;
    TokenState m_accessTokenState = TokenState::NotAvailable;
    // Refreshes whose listeners are being told of the new tokens: the requests waiting for a valid
    // token are sent only after them, so that a listener keeps a rotated token before any answer.
    int m_refreshesTellingListeners = 0;
    std::string m_authorizationHeader;
    std::string m_accessToken;
    std::string m_refreshToken;
    std::chrono::steady_clock::time_point m_accessTokenExpiry{};
    std::uint64_t m_userId = 0;
    fundamentals::Optional<std::string> m_sessionId;
    const TokensRequester m_tokensRequester;
    TokenExchanges m_tokenExchanges;

    mutable std::mutex m_scheduledMutex;
    std::deque<ScheduledRequest> m_scheduledRequests;
};

}  // namespace tolvan::http::internals
