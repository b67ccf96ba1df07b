/*
 * Ties the authenticated client to the rest of the program. Calls from outside are passed on to
 * the client, while its authentication events come back through AuthListener, update two atomics
 * (the sign-in state and the flag that the sign-in has ended) and in most cases leave as signals.
 * Two threads run `runLoop` over the client until the destructor sets the stop flag. The client
 * must therefore exist before the threads start and may go only after both are joined.
 */
#include "http/HttpClientManager.h"

#include "http/LogChannels.h"
#include "logging/Obfuscation.h"
#include "scheduling/SleepController.h"
#include "service_library/Logger.h"
#include "threads/Thread.h"

#include <exception>
#include <utility>

namespace tolvan::http {

using service_library::Logger;

HttpManager::HttpManager(QObject* parent) : QObject(parent) {}

HttpManager::~HttpManager() = default;

// Hands every authentication event of the client to the manager; registered first, so the
// manager hears each event before any later listener.
class HttpClientManager::AuthListener : public internals::AuthenticationListener {
public:
    explicit AuthListener(HttpClientManager* manager) : m_manager(manager) {}

    void onAuthSuccess(const AuthenticationTokens& tokens) override { m_manager->onAuthSuccess(tokens); }
    void onAuthFailure(const AuthenticationTokens& tokens) override { m_manager->onAuthFailure(tokens); }
    void onAuthLost() override { m_manager->onAuthLost(); }
    void onAuthRefresh(const AuthenticationTokens& tokens) override { m_manager->onAuthRefresh(tokens); }
    void onAuthRefreshFailure(const AuthenticationTokens& tokens) override { m_manager->onAuthRefreshFailure(tokens); }
    void onAccessTokenExpired() override { m_manager->onAccessTokenExpired(); }

private:
    // Not owned. The manager owns the client that receives this listener, so the pointer has to
    // stay usable for as long as the client can raise events.
    HttpClientManager* m_manager;
};

HttpClientManager::HttpClientManager(
    std::string_view clientId, std::string_view clientSecret, unsigned long downloadProcessorCount,
    fundamentals::Optional<BytesPerSecond> bandwidthLimit, const fundamentals::PauseSignal& pauseSignal,
    const scheduling::SleepController& sleepController, unsigned long normalProcessorCount,
    const fundamentals::Optional<std::string>& etagsDbSuffix, const fundamentals::Optional<std::string>& userAgent,
    internals::TokensRequester tokensRequester, QObject* parent)
    : HttpManager(parent)
{
    // The client takes its first listener in its constructor, so the listener is made beforehand.
    // It holds only the manager's address; no event can reach it until the client exists.
    auto listener = std::make_shared<AuthListener>(this);
    m_client = std::make_unique<internals::AuthenticatedHttpClient>(
        clientId, clientSecret, m_clock, userAgent, downloadProcessorCount, std::move(bandwidthLimit), pauseSignal,
        etagsDbSuffix, normalProcessorCount, std::move(listener), std::move(tokensRequester));
    // Started only after `m_client` is assigned, because the loop dereferences it in its first
    // round. The stop flag has its initial value from the member initialiser by then.
    m_listenerProcessor = std::thread([this] {
        runLoop(&internals::AuthenticatedHttpClient::processListeners, true,
                "An exception occurred while processing request listeners. {}");
    });
    threads::setThreadName(m_listenerProcessor, "Http Client Manager Listener Processor");
    m_requestScheduler = std::thread([this] {
        runLoop(&internals::AuthenticatedHttpClient::scheduleRequests, false,
                "An exception occurred while scheduling requests. {}");
    });
    threads::setThreadName(m_requestScheduler, "Http Client Manager Request Scheduler");

    // This connection has the default type: a speed raised on another thread is queued to the
    // manager's own thread and needs that thread's event loop. The direct connections below run on
    // the emitting thread instead.
    connect(m_client.get(), &internals::AuthenticatedHttpClient::speedUpdated, this,
            &HttpClientManager::downloadSpeedUpdate);
    connect(m_client.get(), &internals::AuthenticatedHttpClient::receivedNotAcceptableResponse, this,
            &HttpClientManager::receivedNotAcceptableResponse, Qt::DirectConnection);
    connect(&sleepController, &scheduling::SleepController::sleep, this, &HttpClientManager::sleep,
            Qt::DirectConnection);
    connect(&sleepController, &scheduling::SleepController::wake, this, &HttpClientManager::wake, Qt::DirectConnection);
}

HttpClientManager::~HttpClientManager()
{
    Logger::Trace("Aborting HTTP client manager.");
    // Set before the joins, as it is the loops' only regular way out; a join before this would
    // wait forever.
    m_stopRequested.exchange(true);
    try {
        // Comes before the joins, so outstanding requests are told to end first. From a destructor
        // the virtual call resolves to this class's own version.
        abortAllRequests();
        Logger::Trace("Waiting for the request scheduler to complete.");
        if (m_requestScheduler.joinable()) {
            m_requestScheduler.join();
        }
        Logger::Trace("Waiting for the listener processor to complete.");
        if (m_listenerProcessor.joinable()) {
            m_listenerProcessor.join();
        }
    } catch (...) {
        // A destructor cannot let an exception out, and destroying a thread that is still joinable
        // would end the process as well.
        std::terminate();
    }
    Logger::Trace("Destruction of HTTP client manager completed.");
    // Both loops call into the client through this pointer, so it is released only once they have
    // been joined. At this point the manager's other members still exist for events raised during
    // the client's destruction.
    m_client.reset();
}

// Repeats one client method, pausing after each round that succeeds. The stop flag is read once
// per round, so the destructor's join can wait for the step under way plus one pause. `critical`
// picks only the log level of a failed step; the loop goes on either way.
void HttpClientManager::runLoop(void (internals::AuthenticatedHttpClient::*step)(), bool critical, const char* message)
{
    while (!m_stopRequested.load()) {
        try {
            ((*m_client).*step)();
        } catch (const std::exception& error) {
            if (critical) {
                // The format text arrives as a parameter, so fmt cannot check it at compile time
                // and needs `fmt::runtime`. The text must have exactly one placeholder's worth of
                // use for `error.what()`.
                Logger::Critical(fmt::runtime(message), error.what());
            } else {
                Logger::Error(fmt::runtime(message), error.what());
            }
            continue;
        }
        std::this_thread::sleep_for(loopPeriod);
    }
}

void HttpClientManager::sendRequest(HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    m_client->sendRequest(request, std::move(listener));
}

void HttpClientManager::sendRequestAfter(const std::chrono::milliseconds& delay, HttpRequest& request,
                                         std::shared_ptr<ResponseListener> listener)
{
    m_client->sendRequestAfter(delay, request, std::move(listener));
}

void HttpClientManager::sendRequestAt(const std::chrono::steady_clock::time_point& when, HttpRequest& request,
                                      std::shared_ptr<ResponseListener> listener)
{
    m_client->sendRequestAt(when, request, std::move(listener));
}

void HttpClientManager::abortAllRequests()
{
    Logger::Trace("Aborting all outstanding requests.");
    m_client->abortAllRequests();
}

bool HttpClientManager::hasAbortedAllRequests() const
{
    return m_client->hasAbortedAllRequests();
}

void HttpClientManager::addExtraHeadersProvider(ExtraHeadersProvider provider)
{
    m_client->addExtraHeadersProvider(provider);
}

bool HttpClientManager::isSignedIn() const
{
    // NotSignedIn and SignedOut both answer false here; `signInState()` tells them apart.
    return m_signInState.load() == SignInState::SignedIn;
}

bool HttpClientManager::hasSignInEnded() const
{
    return m_signInEnded.load();
}

void HttpClientManager::noteSignInRefused()
{
    // Lets a refusal seen elsewhere count like one reported by the client's own events. The
    // sign-in state is left as it is.
    m_signInEnded.store(true);
}

bool HttpClientManager::isAccessTokenValid() const
{
    return m_client->isAccessTokenValid();
}

std::string HttpClientManager::refreshToken() const
{
    return m_client->refreshToken();
}

std::string HttpClientManager::accessToken() const
{
    return m_client->accessToken();
}

TokenState HttpClientManager::accessTokenState() const
{
    return m_client->accessTokenState();
}

std::uint64_t HttpClientManager::userId() const
{
    return m_client->userId();
}

fundamentals::Optional<std::string> HttpClientManager::sessionId() const
{
    return m_client->sessionId();
}

void HttpClientManager::signOut()
{
    // Both atomics change before the client is told, so anything the client calls during its
    // sign-out already finds `isSignedIn()` false and `hasSignInEnded()` true.
    m_signInEnded.store(true);
    m_signInState.exchange(SignInState::SignedOut);
    m_client->signOut();
}

void HttpClientManager::clearAuthentication()
{
    // The same two changes, in the same order, as in `signOut()`; only the call on the client
    // differs.
    m_signInEnded.store(true);
    m_signInState.exchange(SignInState::SignedOut);
    m_client->clearAuthentication();
}

void HttpClientManager::setAsAuthenticated(const AuthenticationTokens& tokens)
{
    // Both tokens pass through `maskSecret` before they reach the log; keep that for any token
    // added to this line.
    Logger::ChannelInfo(securityChannel,
                        "HttpClientManager::setAsAuthenticated with user ID {}, refresh token {}, access token {}",
                        tokens.userId(), logging::obfuscation::maskSecret(tokens.refreshToken()),
                        logging::obfuscation::maskSecret(tokens.accessToken()));
    // Set before the client gets the tokens, so listeners it calls from there see the manager as
    // signed in.
    m_signInState.exchange(SignInState::SignedIn);
    m_client->setAsAuthenticated(tokens);
}

void HttpClientManager::setAsAuthenticatedOffline(const unsigned long long& userId)
{
    // The sign-in state is not touched here: an offline user does not make `isSignedIn()` true by
    // this call alone.
    m_client->setAsAuthenticatedOffline(userId);
}

void HttpClientManager::registerAuthListener(std::shared_ptr<internals::AuthenticationListener> listener)
{
    m_client->registerAuthListener(listener);
}

void HttpClientManager::deregisterAuthListener(std::shared_ptr<internals::AuthenticationListener> listener)
{
    m_client->unregisterAuthListener(listener);
}

void HttpClientManager::changeNormalProcessorCount(unsigned long count)
{
    m_client->changeNormalProcessorCount(count);
}

void HttpClientManager::changeGameDownloadProcessorCount(unsigned long count)
{
    m_client->changeGameDownloadProcessorCount(count);
}

void HttpClientManager::changeBandwidthLimit(const fundamentals::Optional<BytesPerSecond>& limit)
{
    m_client->changeBandwidthLimit(limit);
}

bool HttpClientManager::isBandwidthLimitActive() const
{
    return m_client->isBandwidthLimitActive();
}

void HttpClientManager::onAuthSuccess(const AuthenticationTokens& tokens)
{
    // The state changes before the signal, so a directly connected slot that asks `isSignedIn()`
    // gets true.
    m_signInState.exchange(SignInState::SignedIn);
    emit authSuccess(tokens);
}

void HttpClientManager::onAuthFailure(const AuthenticationTokens& tokens)
{
    // Only refused credentials end the sign-in. Any other failure leaves the flag alone, so
    // callers can tell a passing problem from a final one. The flag is stored before the state, so
    // a thread that sees this change to NotSignedIn also sees the flag.
    if (tokens.isRefused()) {
        m_signInEnded.store(true);
    }
    m_signInState.exchange(SignInState::NotSignedIn);
}

void HttpClientManager::onAuthLost()
{
    // Only a sign-out or credentials the service refused lose the authentication.
    m_signInEnded.store(true);
    m_signInState.exchange(SignInState::NotSignedIn);
    emit authLost();
}

void HttpClientManager::onAuthRefresh(const AuthenticationTokens& tokens)
{
    // Brings the state back to SignedIn after `onAccessTokenExpired()` had lowered it.
    m_signInState.exchange(SignInState::SignedIn);
    emit accessTokenRefreshed(tokens);
}

void HttpClientManager::onAuthRefreshFailure(const AuthenticationTokens& tokens)
{
    // A failed refresh does not change the sign-in state; that is left to the events for an
    // expired token or a lost authentication. No signal is sent from here either.
    if (tokens.isRefused()) {
        m_signInEnded.store(true);
    }
    Logger::Warning("HttpClientManager authentication refresh token failed.");
}

void HttpClientManager::onAccessTokenExpired()
{
    // Expiry lowers the state but does not set `m_signInEnded`, since a later refresh can raise
    // the state again.
    m_signInState.exchange(SignInState::NotSignedIn);
    emit accessTokenExpired();
}

void HttpClientManager::changeEnableDownloadSpeedCalculations(bool enable)
{
    if (enable) {
        m_client->enableDownloadSpeedCalculations();
    } else {
        m_client->disableDownloadSpeedCalculations();
    }
}

void HttpClientManager::sleep()
{
    Logger::Debug("Sleep occurred. Should stop HttpClientManager.");
}

void HttpClientManager::wake(const std::chrono::seconds&)
{
    Logger::Debug("Wake occurred. Should restart HttpClientManager.");
}

}  // namespace tolvan::http
