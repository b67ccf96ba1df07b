/*
 * Drives the authenticated client through sign-in, expiry, refresh and sign-out with a clock moved
 * by hand and a refresh function that answers with a timeout, so no server is needed. Most tests
 * follow one path: sign in with a short-lived token, advance the clock past its end, call
 * processListeners so that the state turns from Valid to Invalid, then send requests and look at
 * the queue, the refresh count and the listeners. The order matters, since a request sent before
 * processListeners is held without starting a refresh. The last test leaves the clock alone and
 * reads the tokens from several threads while they change.
 */
#include "http/internals/AuthenticatedHttpClient.h"

#include "http/ResponseListener.h"
#include "test_support/ManualClock.h"

#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::http::internals {
namespace {

using namespace std::chrono_literals;

// Counts what the client tells its authentication listeners.
class AuthenticatedClientEvents : public AuthenticationListener {
public:
    void onAuthSuccess(const AuthenticationTokens&) override { ++success; }
    void onAuthFailure(const AuthenticationTokens&) override { ++failure; }
    void onAuthLost() override { ++lost; }
    void onAuthRefresh(const AuthenticationTokens&) override { ++refresh; }
    void onAuthRefreshFailure(const AuthenticationTokens&) override { ++refreshFailure; }
    void onAccessTokenExpired() override { ++expired; }

    int success = 0, failure = 0, lost = 0, refresh = 0, refreshFailure = 0, expired = 0;
};

// Keeps the errors it is told.
class AuthenticatedClientErrors : public ResponseListener {
public:
    void onResponse(const HttpRequest&, const HttpResponse&) override { ++responses; }
    void onError(const HttpRequest&, const ErrorType& error, const fundamentals::Optional<HttpResponse>&) override
    {
        // Kept in order and with repeats, so that a test can show that a request failed exactly
        // once.
        errors.push_back(error);
    }

    int responses = 0;
    std::vector<ErrorType> errors;
};

// Requests that never reach the network in these tests: the client holds or refuses them.
HttpRequest authenticatedClientRequest()
{
    // The request needs an access token, which is what makes the client refuse or hold it when it
    // has no valid one.
    HttpRequest request(HttpRequest::AuthenticationMethod::AuthorizationHeader, HttpRequest::Type::Normal,
                        HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    // The top-level domain "invalid" is reserved and resolves to no host, so even a request let
    // through by mistake would reach nobody.
    request.endpoint = ServiceEndpoint{Scheme::Https, "users.tolvan.invalid", std::uint16_t{443}};
    request.path = "users/1";
    return request;
}

class AuthenticatedClientFixture : public testing::Test {
protected:
    AuthenticationTokens tokens(std::chrono::seconds expiresIn) const
    {
        // The refresh token and the session are the texts that the fixture's refresh function
        // expects to be handed back.
        return AuthenticationTokens("access-token-value", "refresh-token-value", 11, expiresIn, std::string("session"),
                                    AuthenticationTokens::Status::Success);
    }

    // Stands still unless a test advances it. It is declared before the client, as are the
    // listener and the counters, so that they outlive the client that uses them.
    test_support::ManualClock<std::chrono::steady_clock> clock{std::chrono::steady_clock::time_point{} + 1000h};
    std::shared_ptr<AuthenticatedClientEvents> events = std::make_shared<AuthenticatedClientEvents>();
    std::atomic<int> refreshes{0};
    // Whether each grant went out as an exchange under way.
    std::atomic<bool> sentUnheld{false};
    // The refresh function reads `client` itself, which works because it runs only at a refresh,
    // after the client is built.
    AuthenticatedHttpClient client{"client",
                                   "secret",
                                   clock,
                                   std::string("TolvanTest/1.0"),
                                   0,
                                   fundamentals::nullOpt,
                                   fundamentals::PauseSignal::nonPauseable_,
                                   fundamentals::nullOpt,
                                   1,
                                   events,
                                   [this](RequestSender&, const std::string& token, const std::string_view&,
                                          const std::string_view&, const fundamentals::Optional<std::string>& session) {
                                       ++refreshes;
                                       if (!client.tokenExchanges().anyUnderWay()) {
                                           // Turns true at a grant sent while no exchange is
                                           // registered, and stays so; the tests expect it to
                                           // remain false.
                                           sentUnheld = true;
                                       }
                                       EXPECT_EQ(token, "refresh-token-value");
                                       EXPECT_EQ(session.valueOr(""), "session");
                                       // A timeout brings no new tokens and is not a refusal: the
                                       // requests stay held and onAuthRefreshFailure is not
                                       // called.
                                       return AuthenticationTokens(AuthenticationTokens::Status::TimedOut);
                                   }};
};

TEST_F(AuthenticatedClientFixture, BeforeAnySignInRequestsFailAtOnceAndSignOutIsSilent)
{
    auto listener = std::make_shared<AuthenticatedClientErrors>();
    HttpRequest request = authenticatedClientRequest();
    // With no sign-in there is no token to wait for, so the request fails within the call and does
    // not enter the queue.
    client.sendRequest(request, listener);
    EXPECT_THAT(listener->errors, testing::ElementsAre(ResponseListener::ErrorType::Other));
    EXPECT_EQ(client.scheduledRequestCount(), 0u);

    client.signOut();
    EXPECT_EQ(events->lost, 0);
    // Unlike signOut, this tells the listener of the loss even where nobody was signed in.
    client.clearAuthentication();
    EXPECT_EQ(events->lost, 1);
    // Offline, the user is known but there is no token: the id reads 5 while the token state stays
    // NotAvailable.
    client.setAsAuthenticatedOffline(5);
    EXPECT_EQ(client.accessTokenState(), TokenState::NotAvailable);
    EXPECT_EQ(client.userId(), 5u);
}

TEST_F(AuthenticatedClientFixture, ExpiredTokenHoldsRequestsAndOnlyTheFirstHeldOneRefreshes)
{
    client.setAsAuthenticated(tokens(60s));
    EXPECT_TRUE(client.isAccessTokenValid());
    // 61 s is past the token's 60 s. hasAccessTokenExpired sees that from the clock at once, while
    // accessTokenState changes only when processListeners runs.
    clock.advance(61s);
    EXPECT_TRUE(client.hasAccessTokenExpired());

    auto listener = std::make_shared<AuthenticatedClientErrors>();
    HttpRequest first = authenticatedClientRequest();
    client.sendRequest(first, listener);
    // Still Valid until the expiry check has run: held, but no refresh.
    EXPECT_EQ(client.scheduledRequestCount(), 1u);
    EXPECT_EQ(refreshes.load(), 0);
    client.processListeners();
    EXPECT_EQ(client.accessTokenState(), TokenState::Invalid);
    EXPECT_EQ(events->expired, 1);
    // A second pass finds the state already Invalid and must not report the same expiry again.
    client.processListeners();
    EXPECT_EQ(events->expired, 1);

    // Drops the sign-in but not the queue: the first request stays held, which the count of 3
    // below relies on.
    client.clearAuthentication();
    client.setAsAuthenticated(tokens(0s));
    // A lifetime of 0 s ends at the moment of sign-in; one second more puts the clock clearly past
    // it.
    clock.advance(1s);
    client.processListeners();
    HttpRequest second = authenticatedClientRequest();
    HttpRequest third = authenticatedClientRequest();
    client.sendRequest(second, listener);
    client.sendRequest(third, listener);
    // The earlier held request is still there, so none of these started a refresh.
    EXPECT_EQ(refreshes.load(), 0);
    EXPECT_EQ(client.scheduledRequestCount(), 3u);
    EXPECT_TRUE(listener->errors.empty());
    client.clearAuthentication();
}

TEST_F(AuthenticatedClientFixture, TimedOutRefreshKeepsTheQueueWhichIsBounded)
{
    client.setAsAuthenticated(tokens(0s));
    clock.advance(1s);
    client.processListeners();
    // Fatal, because the rest tests nothing otherwise: under a state still Valid, requests are
    // held but start no refresh.
    ASSERT_EQ(client.accessTokenState(), TokenState::Invalid);

    std::vector<std::shared_ptr<AuthenticatedClientErrors>> listeners;
    // Runs once more than the queue has room for. The request at index 0 finds the queue empty and
    // starts the one refresh; the last one overflows the queue and pushes out the oldest, whose
    // listener gets the error. Each request has its own listener so that this can be told apart.
    for (std::size_t index = 0; index <= AuthenticatedHttpClient::maximumScheduledRequests; ++index) {
        listeners.push_back(std::make_shared<AuthenticatedClientErrors>());
        HttpRequest request = authenticatedClientRequest();
        client.sendRequestAfter(10ms, request, listeners.back());
    }
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(client.scheduledRequestCount(), AuthenticatedHttpClient::maximumScheduledRequests);
    EXPECT_THAT(listeners.front()->errors, testing::ElementsAre(ResponseListener::ErrorType::Other));
    EXPECT_TRUE(listeners.back()->errors.empty());
    EXPECT_EQ(events->refreshFailure, 0);
    client.clearAuthentication();
    // Clearing the sign-in leaves the held requests in place.
    EXPECT_EQ(client.scheduledRequestCount(), AuthenticatedHttpClient::maximumScheduledRequests);
}

// The client's own refresh is an exchange of the refresh token under way while its grant goes out
// (the stop waits for it); once the exchanges are closed, as the stop does at its beginning, no grant
// goes out, and the held request waits as it would for a refresh that timed out.
class AuthenticatedClientExchangeTest : public AuthenticatedClientFixture, public testing::WithParamInterface<bool> {};

TEST_P(AuthenticatedClientExchangeTest, ARefreshIsAnExchangeUnderWayAndNoneGoesOutOnceTheExchangesAreClosed)
{
    const bool closed = GetParam();
    client.setAsAuthenticated(tokens(0s));
    clock.advance(1s);
    client.processListeners();
    ASSERT_EQ(client.accessTokenState(), TokenState::Invalid);
    if (closed) {
        // Closed after the expiry but before the request, so that the request meets an Invalid
        // token and would otherwise start a refresh.
        client.tokenExchanges().close();
    }
    auto listener = std::make_shared<AuthenticatedClientErrors>();
    HttpRequest request = authenticatedClientRequest();
    client.sendRequest(request, listener);
    EXPECT_EQ(refreshes.load(), closed ? 0 : 1);
    EXPECT_FALSE(sentUnheld.load());
    // The exchange lasts only as long as the grant: it has ended by the time sendRequest returns.
    EXPECT_FALSE(client.tokenExchanges().anyUnderWay());
    EXPECT_EQ(client.scheduledRequestCount(), 1u);
    EXPECT_TRUE(listener->errors.empty());
    client.clearAuthentication();
}

INSTANTIATE_TEST_SUITE_P(Exchanges, AuthenticatedClientExchangeTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Closed" : "Open"; });

// Readers on three threads copy the token fields while sign-ins and sign-outs rewrite them: every
// copy is whole and of one sign-in (texts longer than a short-string buffer, so that a copy made
// without the lock reads freed or half-written memory).
TEST_F(AuthenticatedClientFixture, TokenCopiesTakenWhileSignInsChangeThemAreWholeAndOfOneSignIn)
{
    // Each text repeats one letter, and the two sign-ins differ in letter and length, so a copy
    // mixed from both matches neither.
    const std::string accessA(64, 'a');
    const std::string refreshA(64, 'A');
    const std::string accessB(96, 'b');
    const std::string refreshB(96, 'B');
    const std::string sessionA(40, 's');
    const std::string sessionB(48, 't');
    const AuthenticationTokens first(accessA, refreshA, 11, 3600s, sessionA, AuthenticationTokens::Status::Success);
    const AuthenticationTokens second(accessB, refreshB, 12, 3600s, sessionB, AuthenticationTokens::Status::Success);
    constexpr int rounds = 300;
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::atomic<int> badCopies{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 3; ++reader) {
        readers.emplace_back([&] {
            ++started;
            while (!done.load()) {
                // The four reads are separate calls and a sign-in may fall between them, so each
                // is judged alone and not against the others.
                const std::string access = client.accessToken();
                const std::string refresh = client.refreshToken();
                const fundamentals::Optional<std::string> session = client.sessionId();
                const TokenState state = client.accessTokenState();
                // Empty is a proper value too: a reader may come before the first sign-in or after
                // a sign-out.
                const bool accessWhole = access.empty() || access == accessA || access == accessB;
                const bool refreshWhole = refresh.empty() || refresh == refreshA || refresh == refreshB;
                const bool sessionWhole = !session || *session == sessionA || *session == sessionB;
                const bool stateKnown =
                    state == TokenState::Valid || state == TokenState::NotAvailable || state == TokenState::Invalid;
                if (!accessWhole || !refreshWhole || !sessionWhole || !stateKnown) {
                    ++badCopies;
                }
            }
        });
    }
    // Waits until all three readers run, so that the rounds below do not finish before the reading
    // begins.
    while (started.load() < 3) {
        std::this_thread::yield();
    }
    for (int round = 0; round < rounds; ++round) {
        client.setAsAuthenticated(round % 2 == 0 ? first : second);
        // Signs out after rounds 0, 3, 6 and so on; as the sign-ins alternate, the sign-outs
        // follow the first and the second in turn.
        if (round % 3 == 0) {
            client.clearAuthentication();
        }
    }
    // Ends the readers' loops; they must be joined before the locals they hold by reference go
    // away, and the count is final only then.
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(badCopies.load(), 0);
}

}  // namespace
}  // namespace tolvan::http::internals
