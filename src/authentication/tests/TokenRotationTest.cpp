#include "authentication/tests/SignInTestSupport.h"

#include "http/ServiceEndpoint.h"
#include "service_library/LogCapture.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tolvan::authentication {
namespace {

using namespace std::chrono_literals;
using test_support::AuthServiceStandIn;
using testing_support::SignInBackend;
using testing_support::SignInRecordingListener;

// Waits for a signal-counted event on another thread.
class RotationEventWaiter {
public:
    // Notifies under the lock: a waiter that sees the count may destroy this object at once.
    void notify()
    {
        const std::lock_guard guard(m_mutex);
        ++m_count;
        m_at = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }
    bool waitFor(int count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_count >= count; });
    }
    int count() const
    {
        const std::lock_guard guard(m_mutex);
        return m_count;
    }
    std::chrono::steady_clock::time_point at() const
    {
        const std::lock_guard guard(m_mutex);
        return m_at;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    std::chrono::steady_clock::time_point m_at;
};

class TokenRotationFixture : public testing::Test {
protected:
    void SetUp() override
    {
        backend.reset();
        manager = testing_support::makeSignInManager();
        QObject::connect(manager.get(), &http::HttpManager::authLost, [this] { authLost.notify(); });
        QObject::connect(manager.get(), &http::HttpManager::accessTokenExpired, [this] { expired.notify(); });
        QObject::connect(manager.get(), &http::HttpManager::accessTokenRefreshed,
                         [this](const http::AuthenticationTokens&) { refreshed.notify(); });
    }

    http::HttpRequest protectedRequest(
        const std::string& path,
        http::HttpRequest::AuthenticationMethod method = http::HttpRequest::AuthenticationMethod::AuthorizationHeader)
    {
        http::HttpRequest request(method, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
        request.method = http::HttpMethod::Get;
        request.endpoint = http::httpsEndpoint(backend.standIn.host());
        request.path = QString::fromStdString(path.substr(1));
        return request;
    }

    SignInBackend& backend = SignInBackend::instance();
    std::unique_ptr<http::HttpClientManager> manager;
    RotationEventWaiter authLost;
    RotationEventWaiter expired;
    RotationEventWaiter refreshed;
};

TEST_F(TokenRotationFixture, RotatedTokenGivesOneRefreshAndOneResendWithTheNewBearer)
{
    testing_support::signInDirectly(*manager);
    const std::string old = manager->accessToken();
    backend.service.rotate();
    backend.standIn.clearRequests();

    auto listener = std::make_shared<SignInRecordingListener>();
    http::HttpRequest request = protectedRequest(AuthServiceStandIn::echoPath);
    manager->sendRequest(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes(1));

    const auto outcomes = listener->outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].error.has_value());
    EXPECT_EQ(outcomes[0].status, 200);
    EXPECT_EQ(backend.standIn.hits(AuthServiceStandIn::tokenPath), 1u);
    const auto echoes = backend.standIn.requestsTo(AuthServiceStandIn::echoPath);
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_EQ(echoes[0].header("Authorization").value_or(""), "Bearer " + old);
    EXPECT_EQ(echoes[1].header("Authorization").value_or(""), "Bearer " + backend.service.currentAccessToken());
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_EQ(manager->authenticatedClient().authenticationRetryEntries(), 0u);
}

// The service retires the refresh token it was given: the authenticator keeps the new one the
// moment the HTTP layer's own refresh receives it, or the next start is signed out.
TEST_F(TokenRotationFixture, TheHttpLayersOwnRefreshStoresTheRotatedRefreshToken)
{
    Authenticator authenticator(
        *manager, [] {}, std::make_unique<QovRefreshToken>(), fundamentals::stdChronoClock);
    testing_support::signInDirectly(*manager);
    ASSERT_TRUE(QovRefreshToken().store(manager->refreshToken()));
    const std::string before = backend.service.currentRefreshToken();
    backend.service.rotate();

    auto listener = std::make_shared<SignInRecordingListener>();
    http::HttpRequest request = protectedRequest(AuthServiceStandIn::echoPath);
    manager->sendRequest(request, listener);
    // The request is sent again only after the refresh's listeners ran.
    ASSERT_TRUE(listener->waitForOutcomes(1));
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_NE(backend.service.currentRefreshToken(), before);
    EXPECT_EQ(QovRefreshToken().tryLoad(), fundamentals::Optional<std::string>(backend.service.currentRefreshToken()));
}

TEST_F(TokenRotationFixture, EveryResendCarriesOneTokenParameter)
{
    testing_support::signInDirectly(*manager);
    backend.standIn.clearRequests();
    auto listener = std::make_shared<SignInRecordingListener>();
    http::HttpRequest request = protectedRequest(AuthServiceStandIn::always401Path,
                                                 http::HttpRequest::AuthenticationMethod::AuthorizationParam);
    manager->sendRequest(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes(1));

    EXPECT_EQ(listener->outcomes()[0].status, 401);
    const auto sent = backend.standIn.requestsTo(AuthServiceStandIn::always401Path);
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& each : sent) {
        const auto parameters = AuthServiceStandIn::decodeQuery(each.query);
        EXPECT_EQ(parameters.count("token"), 1u) << each.query;
        EXPECT_FALSE(each.header("Authorization").has_value());
    }
    // A 401 for a token parameter says nothing about the token itself.
    EXPECT_EQ(manager->accessTokenState(), http::TokenState::Valid);
    EXPECT_EQ(backend.standIn.hits(AuthServiceStandIn::tokenPath), 0u);
}

TEST_F(TokenRotationFixture, RouteThatAlwaysAnswers401IsTriedFourTimes)
{
    testing_support::signInDirectly(*manager);
    backend.standIn.clearRequests();
    auto listener = std::make_shared<SignInRecordingListener>();
    http::HttpRequest request = protectedRequest(AuthServiceStandIn::always401Path);
    manager->sendRequest(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes(1));

    EXPECT_EQ(backend.standIn.hits(AuthServiceStandIn::always401Path), 4u);
    const auto outcomes = listener->outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].error.has_value());
    EXPECT_EQ(outcomes[0].status, 401);
    EXPECT_EQ(manager->authenticatedClient().authenticationRetryEntries(), 0u);
}

TEST_F(TokenRotationFixture, RefreshAnswered400LosesTheAuthenticationAndKeepsHeldRequests)
{
    testing_support::signInDirectly(*manager);
    backend.service.rotate();
    backend.service.setRefreshGrantMode(AuthServiceStandIn::GrantMode::BadRequest);
    auto listener = std::make_shared<SignInRecordingListener>();
    http::HttpRequest request = protectedRequest(AuthServiceStandIn::echoPath);
    manager->sendRequest(request, listener);

    ASSERT_TRUE(authLost.waitFor(1, 20s));
    EXPECT_TRUE(listener->outcomes().empty());
    EXPECT_EQ(manager->authenticatedClient().scheduledRequestCount(), 1u);
    EXPECT_EQ(manager->accessTokenState(), http::TokenState::Invalid);
    EXPECT_FALSE(manager->isSignedIn());
}

TEST_F(TokenRotationFixture, RefreshDenied403FailsHeldRequests)
{
    testing_support::signInDirectly(*manager);
    backend.service.rotate();
    backend.service.setRefreshGrantMode(AuthServiceStandIn::GrantMode::Forbidden);
    auto listener = std::make_shared<SignInRecordingListener>();
    http::HttpRequest request = protectedRequest(AuthServiceStandIn::echoPath);
    manager->sendRequest(request, listener);

    ASSERT_TRUE(listener->waitForOutcomes(1));
    const auto outcomes = listener->outcomes();
    ASSERT_TRUE(outcomes[0].error.has_value());
    EXPECT_EQ(*outcomes[0].error, http::ResponseListener::ErrorType::Other);
    EXPECT_EQ(manager->authenticatedClient().scheduledRequestCount(), 0u);
    EXPECT_EQ(authLost.count(), 0);
}

TEST_F(TokenRotationFixture, AuthenticatedRequestBeforeAnySignInFailsBeforeSendReturns)
{
    auto listener = std::make_shared<SignInRecordingListener>();
    http::HttpRequest request = protectedRequest(AuthServiceStandIn::echoPath);
    manager->sendRequest(request, listener);
    const auto outcomes = listener->outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, http::ResponseListener::ErrorType::Other);
    EXPECT_EQ(manager->authenticatedClient().scheduledRequestCount(), 0u);
    EXPECT_TRUE(backend.standIn.requests().empty());
}

TEST_F(TokenRotationFixture, TwoSecondTokenIsReportedExpiredWithoutAnAuthenticator)
{
    backend.service.setExpiresIn(2);
    // Taken before the sign-in, so before the client counts the token's two seconds from its grant.
    const auto signingInAt = std::chrono::steady_clock::now();
    testing_support::signInDirectly(*manager);
    ASSERT_TRUE(expired.waitFor(1, 60s));
    const auto after = expired.at() - signingInAt;
    EXPECT_GE(after, 2s);
    // A busy machine can only run the expiry check late; the exact moment is checked on the client
    // with its own clock, here the manager's loop only has to report it while nothing else happens.
    EXPECT_LT(after, 30s);
    EXPECT_EQ(manager->accessTokenState(), http::TokenState::Invalid);
    EXPECT_FALSE(manager->isSignedIn());
}

TEST_F(TokenRotationFixture, SignOutReportsTheLossOnceAndAgainNothing)
{
    testing_support::signInDirectly(*manager);
    EXPECT_TRUE(manager->isSignedIn());
    manager->signOut();
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(manager->signInState(), http::SignInState::NotSignedIn);
    manager->signOut();
    EXPECT_EQ(manager->signInState(), http::SignInState::SignedOut);
    EXPECT_EQ(authLost.count(), 1);
    EXPECT_TRUE(manager->accessToken().empty());

    manager->setAsAuthenticatedOffline(AuthServiceStandIn::userId);
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(manager->userId(), AuthServiceStandIn::userId);
}

// A store of refresh tokens that holds the first store until the test lets it go, so that a call of
// the HTTP layer is under way, on that layer's thread, while the authenticator goes.
class HeldRefreshToken : public RefreshToken {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int stores = 0;
        bool released = false;
        std::string stored;
    };

    explicit HeldRefreshToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    bool exists() override { return false; }
    fundamentals::Optional<std::string> tryLoad() override { return {}; }
    bool store(const std::string& token) override
    {
        std::unique_lock lock(m_state->mutex);
        ++m_state->stores;
        m_state->changed.notify_all();
        m_state->changed.wait(lock, [this] { return m_state->released; });
        m_state->stored = token;
        return true;
    }
    bool remove() override { return true; }

private:
    std::shared_ptr<State> m_state;
};

// The HTTP layer's own refresh reaches the authenticator on that layer's thread: a destruction
// that meets the call under way waits for its end, and a call after the destruction finds nobody.
TEST_F(TokenRotationFixture, TheDestructionWaitsForTheHttpLayersCallUnderWay)
{
    const auto state = std::make_shared<HeldRefreshToken::State>();
    auto authenticator = std::make_unique<Authenticator>(
        *manager, [] {}, std::make_unique<HeldRefreshToken>(state), fundamentals::stdChronoClock);
    const http::AuthenticationTokens rotated("access", "rotated", 7, std::chrono::seconds(3600), {},
                                             http::AuthenticationTokens::Status::Success);
    std::thread httpLayer([&] { emit manager->accessTokenRefreshed(rotated); });
    {
        std::unique_lock lock(state->mutex);
        ASSERT_TRUE(state->changed.wait_for(lock, std::chrono::minutes(2), [&] { return state->stores == 1; }));
    }

    const service_library::LogCapture log;
    std::atomic<bool> destroyed{false};
    std::thread destruction([&] {
        authenticator.reset();
        destroyed = true;
    });
    for (int turn = 0; turn < 12000 && !log.contains("The authenticator waits for the HTTP layer's call under way.");
         ++turn) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(log.contains("The authenticator waits for the HTTP layer's call under way."));
    EXPECT_FALSE(destroyed.load());
    {
        const std::lock_guard lock(state->mutex);
        state->released = true;
    }
    state->changed.notify_all();
    httpLayer.join();
    destruction.join();
    EXPECT_TRUE(destroyed.load());
    {
        const std::lock_guard lock(state->mutex);
        EXPECT_EQ(state->stored, "rotated");
    }

    // Delivered after the destruction: nobody hears it.
    emit manager->accessTokenRefreshed(rotated);
    emit manager->accessTokenExpired();
    emit manager->authLost();
    const std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->stores, 1);
}

}  // namespace
}  // namespace tolvan::authentication
