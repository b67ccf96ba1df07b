/*
 * Declares a manager with three roles: it is the HttpManager that callers use, the receiver of
 * authentication events, and the owner of the client and its two driving threads. Questions about
 * the sign-in are answered from atomics kept here, while those about tokens, the user and the
 * bandwidth go to the client. The members' order matters, as the client and the threads depend on
 * what is declared before them.
 */
#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpManager.h"
#include "http/internals/AuthenticatedHttpClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tolvan::scheduling {
class SleepController;
}

namespace tolvan::http {

// The coarse sign-in state of the manager.
enum class SignInState : std::int32_t { NotSignedIn = 0, SignedIn = 1, SignedOut = 2 };

// The one HTTP manager of the client: owns the authenticated client (and through it the worker
// threads) and runs two loops that drive it every 50 ms, one noticing expired tokens and one
// sending the requests that waited for a valid token.
class HttpClientManager : public HttpManager, public internals::AuthenticationListener {
    Q_OBJECT

public:
    // A pause after each step, not a fixed rate: a step of 20 ms makes a round of about 70 ms. A
    // longer period also lengthens the destructor's wait for the loops.
    static constexpr std::chrono::milliseconds loopPeriod{50};

    // The client id and secret must outlive the manager.
    HttpClientManager(std::string_view clientId, std::string_view clientSecret, unsigned long downloadProcessorCount,
                      fundamentals::Optional<BytesPerSecond> bandwidthLimit,
                      const fundamentals::PauseSignal& pauseSignal, const scheduling::SleepController& sleepController,
                      unsigned long normalProcessorCount, const fundamentals::Optional<std::string>& etagsDbSuffix,
                      const fundamentals::Optional<std::string>& userAgent, internals::TokensRequester tokensRequester,
                      QObject* parent = nullptr);
    // Blocks until both loops have returned, so it must not run on either of their threads.
    ~HttpClientManager() override;

    void sendRequest(HttpRequest& request, std::shared_ptr<ResponseListener> listener) override;
    void sendRequestAfter(const std::chrono::milliseconds& delay, HttpRequest& request,
                          std::shared_ptr<ResponseListener> listener) override;
    void sendRequestAt(const std::chrono::steady_clock::time_point& when, HttpRequest& request,
                       std::shared_ptr<ResponseListener> listener) override;
    void abortAllRequests() override;
    bool hasAbortedAllRequests() const override;
    void addExtraHeadersProvider(ExtraHeadersProvider provider) override;

    bool isSignedIn() const override;
    bool hasSignInEnded() const override;
    bool isAccessTokenValid() const override;
    std::string refreshToken() const override;
    std::string accessToken() const override;
    TokenState accessTokenState() const override;
    std::uint64_t userId() const override;
    fundamentals::Optional<std::string> sessionId() const override;

    void signOut() override;
    void clearAuthentication() override;
    void setAsAuthenticated(const AuthenticationTokens& tokens) override;
    void setAsAuthenticatedOffline(const unsigned long long& userId) override;
    void noteSignInRefused() override;
    void registerAuthListener(std::shared_ptr<internals::AuthenticationListener> listener) override;
    void deregisterAuthListener(std::shared_ptr<internals::AuthenticationListener> listener) override;
    void changeNormalProcessorCount(unsigned long count) override;
    void changeGameDownloadProcessorCount(unsigned long count) override;
    void changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit) override;
    bool isBandwidthLimitActive() const override;
    TokenExchanges& tokenExchanges() override { return m_client->tokenExchanges(); }

    SignInState signInState() const { return m_signInState.load(); }
    // The reference is good only while the manager lives; the destructor destroys the client.
    internals::AuthenticatedHttpClient& authenticatedClient() { return *m_client; }

    void onAuthSuccess(const AuthenticationTokens& tokens) override;
    void onAuthFailure(const AuthenticationTokens& tokens) override;
    void onAuthLost() override;
    void onAuthRefresh(const AuthenticationTokens& tokens) override;
    void onAuthRefreshFailure(const AuthenticationTokens& tokens) override;
    void onAccessTokenExpired() override;

signals:
    // Parameter types are written with their full namespace because moc records signal signatures
    // as text, and connections made by name compare that text.
    void authSuccess(const tolvan::http::AuthenticationTokens& tokens);
    void downloadSpeedUpdate(const tolvan::http::BytesPerSecond& speed) const;
    void receivedNotAcceptableResponse();

public slots:
    void changeEnableDownloadSpeedCalculations(bool enable);
    void sleep();
    void wake(const std::chrono::seconds& sleptFor);

private:
    class AuthListener;

    // `step` is run on `m_client`, and `message` is an fmt format string that receives the
    // exception's text.
    void runLoop(void (internals::AuthenticatedHttpClient::*step)(), bool critical, const char* message);

    // Handed to the client's constructor. Declared before `m_client`, it is built earlier and
    // destroyed later than the client.
    fundamentals::StdChronoClock<std::chrono::steady_clock> m_clock;
    // Written by whichever thread raises an event and read by any caller, hence atomic.
    std::atomic<SignInState> m_signInState{SignInState::NotSignedIn};
    // One-way: set by a sign-out, a clearing, a loss or a refusal, and not reset by a later
    // success.
    std::atomic<bool> m_signInEnded{false};
    std::unique_ptr<internals::AuthenticatedHttpClient> m_client;
    // Set by the destroying thread and polled by both loops.
    std::atomic<bool> m_stopRequested{false};
    // Both threads have to be joined before they are destroyed, since destroying a joinable
    // `std::thread` terminates the process.
    std::thread m_listenerProcessor;
    std::thread m_requestScheduler;
};

}  // namespace tolvan::http
