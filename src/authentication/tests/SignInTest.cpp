#include "authentication/tests/SignInTestSupport.h"

#include "fundamentals/PathAlgorithms.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"
#include "test_support/PeakMemory.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <sstream>

namespace tolvan::authentication {
namespace {

using namespace std::chrono_literals;
using test_support::AuthServiceStandIn;
using testing_support::SignInBackend;

std::string signInUserTokenFile()
{
    return fundamentals::path_algorithms::appendPath(ApplicationEnvironment::GetApplicationSupportUserRootPath(),
                                                     "tokens.json");
}

std::string signInReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class SignInFixture : public testing::Test {
protected:
    void SetUp() override
    {
        backend.reset();
        std::filesystem::remove(signInUserTokenFile());
        manager = testing_support::makeSignInManager();
        authenticator = std::make_unique<Authenticator>(
            *manager, [] {}, std::make_unique<QovRefreshToken>(), fundamentals::stdChronoClock);
        QObject::connect(authenticator.get(), &Authenticator::signInFinished,
                         [this](const AuthenticationMethod& method, const SignInResult& result) {
                             finished.emplace_back(method, result);
                         });
    }
    void TearDown() override
    {
        authenticator.reset();
        manager.reset();
    }

    bool waitForSignIn()
    {
        return testing_support::serviceUntil(*authenticator, [this] { return !finished.empty(); });
    }

    SignInBackend& backend = SignInBackend::instance();
    std::unique_ptr<http::HttpClientManager> manager;
    std::unique_ptr<Authenticator> authenticator;
    std::vector<std::pair<AuthenticationMethod, SignInResult>> finished;
};

TEST_F(SignInFixture, CodeSignInStoresTheTokenPrivatelyAndArmsTheTimer)
{
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    ASSERT_TRUE(waitForSignIn());

    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].first, AuthenticationMethod::AuthorizationCode);
    const SignInResult& result = finished[0].second;
    EXPECT_EQ(result.state, SignInResult::State::Success) << result;
    EXPECT_EQ(result.userId, AuthServiceStandIn::userId);
    EXPECT_EQ(result.username, AuthServiceStandIn::username);
    EXPECT_EQ(result.avatarJson, R"({"small":"https://images.invalid/a.png"})");
    EXPECT_TRUE(manager->isSignedIn());
    EXPECT_EQ(manager->accessToken(), backend.service.currentAccessToken());
    ASSERT_TRUE(authenticator->accessTokenTimer().hasValue());
    EXPECT_EQ(authenticator->accessTokenTimer()->intervalSeconds, 2700);

    struct stat info {};
    ASSERT_EQ(::stat(signInUserTokenFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(signInReadFile(signInUserTokenFile()),
              R"({")" + tokenStoreKey() + R"(":")" + backend.service.currentRefreshToken() + R"("})");

    const auto grants = backend.standIn.requestsTo(AuthServiceStandIn::tokenPath);
    ASSERT_EQ(grants.size(), 1u);
    const auto parameters = AuthServiceStandIn::decodeQuery(grants[0].query);
    EXPECT_EQ(parameters.find("redirect_uri")->second, "https://embed.tolvan.invalid/on_login_success?origin=client");
    EXPECT_EQ(parameters.find("scope")->second, "openid");
    EXPECT_EQ(parameters.find("client_id")->second, fundamentals::constants::environment::tolvanClientClientId());
    // The code's reserved characters travel encoded.
    EXPECT_NE(grants[0].query.find("code=code%2B%2F%3Dxyz"), std::string::npos) << grants[0].query;
    const auto details = backend.standIn.requestsTo(backend.service.userPath());
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].header("Authorization").value_or(""), "Bearer " + backend.service.currentAccessToken());
}

TEST_F(SignInFixture, CodeSignInFailsForAnAccountWithTheHiddenEmailTag)
{
    backend.service.setHiddenEmailTag(true);
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    ASSERT_TRUE(waitForSignIn());
    EXPECT_EQ(finished[0].second.state, SignInResult::State::Failed);
    EXPECT_TRUE(finished[0].second.hasHiddenEmailTag);
    EXPECT_TRUE(finished[0].second.username.empty());
    EXPECT_FALSE(QovRefreshToken().exists());
}

TEST_F(SignInFixture, RefusedCodeGrantSignsNobodyIn)
{
    backend.service.setCodeGrantMode(AuthServiceStandIn::GrantMode::Forbidden);
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    ASSERT_TRUE(waitForSignIn());
    EXPECT_EQ(finished[0].second.state, SignInResult::State::Failed);
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(backend.standIn.hits(backend.service.userPath()), 0u);
}

// The grant of an authorization code, the user's details and the keeping of the granted token are
// one exchange under way: a stop that closes the exchanges meanwhile waits for it, and the grant
// the service made is kept for the next start.
TEST_F(SignInFixture, ACodeSignInIsAnExchangeUnderWayUntilItsTokenIsKept)
{
    const int held = backend.service.heldCodeGrants();
    backend.service.holdCodeGrants();
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    ASSERT_TRUE(
        testing_support::serviceUntil(*authenticator, [&] { return backend.service.heldCodeGrants() == held + 1; }));
    EXPECT_TRUE(manager->tokenExchanges().anyUnderWay());
    // As the stop does at its beginning: the exchange under way goes on.
    manager->tokenExchanges().close();
    backend.service.releaseRefreshGrants();
    ASSERT_TRUE(waitForSignIn());
    EXPECT_EQ(finished[0].second.state, SignInResult::State::Success) << finished[0].second;
    EXPECT_FALSE(manager->tokenExchanges().anyUnderWay());
    EXPECT_EQ(QovRefreshToken().tryLoad(), fundamentals::Optional<std::string>(backend.service.currentRefreshToken()));
}

// Once the stop has closed the exchanges, no door of the authenticator sends a grant or deletes
// the stored sign-in: the code is not exchanged, the stored token neither (read as a time-out:
// offline, not signed out), the session's refresh logs no failure, and a lost sign-in's clearing
// keeps the stored token for the next start.
enum class ClosedExchangeDoor { CodeSignIn, StoredTokenSignIn, SessionRefresh, CredentialsCleared };

class ClosedExchangesTest : public SignInFixture, public testing::WithParamInterface<ClosedExchangeDoor> {};

TEST_P(ClosedExchangesTest, NothingIsSentAndTheStoredTokenStays)
{
    ASSERT_TRUE(QovRefreshToken().store("ref-stored"));
    manager->tokenExchanges().close();
    const service_library::LogCapture log;
    switch (GetParam()) {
    case ClosedExchangeDoor::CodeSignIn:
        authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
        ASSERT_TRUE(waitForSignIn());
        EXPECT_EQ(finished[0].second.state, SignInResult::State::TimedOut);
        break;
    case ClosedExchangeDoor::StoredTokenSignIn:
        authenticator->signInWithPersistedRefreshToken();
        ASSERT_TRUE(waitForSignIn());
        EXPECT_EQ(finished[0].second.state, SignInResult::State::TimedOut);
        EXPECT_FALSE(manager->hasSignInEnded());
        break;
    case ClosedExchangeDoor::SessionRefresh:
        authenticator->refreshAccessToken();
        ASSERT_TRUE(testing_support::serviceUntil(
            *authenticator, [&log] { return log.contains("The access token is not refreshed: the client stops."); }));
        EXPECT_FALSE(log.contains("Failed to refresh access token."));
        break;
    case ClosedExchangeDoor::CredentialsCleared:
        authenticator->forgetSignInTheServiceRefused();
        EXPECT_TRUE(log.contains("The client stops: the stored sign-in is kept for the next start."));
        break;
    }
    EXPECT_EQ(backend.standIn.hits(AuthServiceStandIn::tokenPath), 0u);
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(QovRefreshToken().tryLoad(), fundamentals::Optional<std::string>("ref-stored"));
}

// The user's own sign-out is no answer the stop cut: it deletes the stored sign-in during a stop too.
TEST_F(SignInFixture, TheUsersSignOutDeletesTheStoredSignInOnceTheStopHasBegun)
{
    ASSERT_TRUE(QovRefreshToken().store("ref-stored"));
    manager->tokenExchanges().close();
    authenticator->clearPersistedCredentials();
    EXPECT_FALSE(QovRefreshToken().tryLoad().hasValue());
}

// A refresh under way when the user signs out stores nothing when its answer comes: the next start
// is signed out, as the user asked.
TEST_F(SignInFixture, ARefreshAnsweredAfterTheUsersSignOutStoresNoToken)
{
    ASSERT_TRUE(QovRefreshToken().store(backend.service.currentRefreshToken()));
    const int held = backend.service.heldRefreshGrants();
    backend.service.holdRefreshGrants();
    authenticator->refreshAccessToken();
    ASSERT_TRUE(
        testing_support::serviceUntil(*authenticator, [&] { return backend.service.heldRefreshGrants() == held + 1; }));
    authenticator->clearPersistedCredentials();
    backend.service.releaseRefreshGrants();
    ASSERT_TRUE(
        testing_support::serviceUntil(*authenticator, [&] { return !manager->tokenExchanges().anyUnderWay(); }));
    EXPECT_FALSE(QovRefreshToken().tryLoad().hasValue());
}

INSTANTIATE_TEST_SUITE_P(Doors, ClosedExchangesTest,
                         testing::Values(ClosedExchangeDoor::CodeSignIn, ClosedExchangeDoor::StoredTokenSignIn,
                                         ClosedExchangeDoor::SessionRefresh, ClosedExchangeDoor::CredentialsCleared),
                         [](const testing::TestParamInfo<ClosedExchangeDoor>& info) {
                             switch (info.param) {
                             case ClosedExchangeDoor::CodeSignIn:
                                 return std::string("CodeSignIn");
                             case ClosedExchangeDoor::StoredTokenSignIn:
                                 return std::string("StoredTokenSignIn");
                             case ClosedExchangeDoor::SessionRefresh:
                                 return std::string("SessionRefresh");
                             case ClosedExchangeDoor::CredentialsCleared:
                                 return std::string("CredentialsCleared");
                             }
                             return std::string("Other");
                         });

// A token answer that never ends is given up at the bound of an answer: nobody is signed in, the
// log names the bound, and the peak of resident memory stays bounded.
TEST_F(SignInFixture, AnEndlessTokenAnswerSignsNobodyInWithinItsBound)
{
    const test_support::StandInHandler grants = backend.standIn.handlerOf(AuthServiceStandIn::tokenPath);
    backend.standIn.on(AuthServiceStandIn::tokenPath, [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse answer;
        answer.generatedBodySize = std::uint64_t{16} * 1024 * 1024 * 1024;
        answer.generatedChunked = true;
        return answer;
    });
    const service_library::LogCapture capture;
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    const bool signedInOrNot = waitForSignIn();
    const std::uint64_t growth = test_support::peakResidentGrowthSince(before);
    backend.standIn.on(AuthServiceStandIn::tokenPath, grants);
    ASSERT_TRUE(signedInOrNot);
    EXPECT_EQ(finished[0].second.state, SignInResult::State::Failed);
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_TRUE(capture.contains("its body is longer than its bound of 33554432 bytes"))
        << testing::PrintToString(capture.lines());
    EXPECT_LT(growth, std::uint64_t{512} * 1024 * 1024) << "the peak of resident memory grew by " << growth;
}

TEST_F(SignInFixture, StoredTokenSignInAsksTheServiceStatusThenRefreshesThenReadsTheUser)
{
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    ASSERT_TRUE(waitForSignIn());
    // A new start of the client: only the stored token is left.
    authenticator.reset();
    manager = testing_support::makeSignInManager();
    authenticator = std::make_unique<Authenticator>(
        *manager, [] {}, std::make_unique<QovRefreshToken>(), fundamentals::stdChronoClock);
    finished.clear();
    QObject::connect(authenticator.get(), &Authenticator::signInFinished,
                     [this](const AuthenticationMethod& method, const SignInResult& result) {
                         finished.emplace_back(method, result);
                     });
    backend.standIn.clearRequests();

    ASSERT_TRUE(authenticator->persistedRefreshTokenExists());
    authenticator->signInWithPersistedRefreshToken();
    ASSERT_TRUE(waitForSignIn());

    EXPECT_EQ(finished[0].first, AuthenticationMethod::PersistedRefreshToken);
    EXPECT_EQ(finished[0].second.state, SignInResult::State::Success) << finished[0].second;
    std::vector<std::string> paths;
    for (const auto& request : backend.standIn.requests()) {
        paths.push_back(request.path);
    }
    EXPECT_THAT(paths, testing::ElementsAre(AuthServiceStandIn::statusPath, AuthServiceStandIn::tokenPath,
                                            backend.service.userPath()));
    EXPECT_EQ(authenticator->storedRefreshToken().valueOr(""), backend.service.currentRefreshToken());
}

TEST_F(SignInFixture, StoredTokenSignInWhileTheServiceIsDownSendsNoGrant)
{
    QovRefreshToken().store("ref-stored");
    backend.service.setStatusMode(AuthServiceStandIn::StatusMode::Unavailable);
    authenticator->signInWithPersistedRefreshToken();
    ASSERT_TRUE(waitForSignIn());
    EXPECT_EQ(finished[0].first, AuthenticationMethod::PersistedRefreshToken);
    EXPECT_EQ(finished[0].second.state, SignInResult::State::Failed);
    EXPECT_TRUE(finished[0].second.accessToken.empty());
    EXPECT_EQ(backend.standIn.hits(AuthServiceStandIn::statusPath), 1u);
    EXPECT_EQ(backend.standIn.hits(AuthServiceStandIn::tokenPath), 0u);
}

TEST_F(SignInFixture, AuthenticatorRefreshesTwoSecondTokensBeforeTheyExpire)
{
    backend.service.setExpiresIn(2);
    std::atomic<int> expired{0};
    QObject::connect(manager.get(), &http::HttpManager::accessTokenExpired, [&expired] { ++expired; });
    std::vector<http::AuthenticationTokens> refreshed;
    QObject::connect(authenticator.get(), &Authenticator::accessTokenRefreshed,
                     [&refreshed](const http::AuthenticationTokens& tokens) { refreshed.push_back(tokens); });

    const service_library::LogCapture capture(8);
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    ASSERT_TRUE(waitForSignIn());
    ASSERT_EQ(finished[0].second.state, SignInResult::State::Success);
    // Three quarters of the two seconds, in whole seconds: the refresh is due before the expiry.
    EXPECT_EQ(capture.count("Successfully Signed in. Setting accessTokenTimer to new expiration: 1 seconds."), 1u);
    ASSERT_TRUE(testing_support::serviceUntil(
        *authenticator, [&refreshed] { return !refreshed.empty(); }, 30s));
    const auto grants = backend.standIn.requestsTo(AuthServiceStandIn::tokenPath);
    ASSERT_EQ(grants.size(), 2u);
    // The timer starts once the first grant was answered, so no later than the service received it;
    // storing the refresh token before the sign-in is reported may take long on a busy disk.
    EXPECT_GE(grants[1].arrivedAt - grants[0].arrivedAt, 900ms);
    EXPECT_EQ(expired.load(), 0);
    EXPECT_EQ(manager->accessToken(), backend.service.currentAccessToken());
    EXPECT_EQ(QovRefreshToken().tryLoad().valueOr(""), backend.service.currentRefreshToken());
}

TEST_F(SignInFixture, TimerDecidesWhetherTheCurrentUserNeedsARefresh)
{
    test_support::ManualClock<std::chrono::steady_clock> clock{std::chrono::steady_clock::now()};
    authenticator = std::make_unique<Authenticator>(
        *manager, [] {}, std::make_unique<QovRefreshToken>(), clock);
    QObject::connect(authenticator.get(), &Authenticator::signInFinished,
                     [this](const AuthenticationMethod& method, const SignInResult& result) {
                         finished.emplace_back(method, result);
                     });
    std::vector<http::AuthenticationTokens> refreshed;
    QObject::connect(authenticator.get(), &Authenticator::accessTokenRefreshed,
                     [&refreshed](const http::AuthenticationTokens& tokens) { refreshed.push_back(tokens); });
    backend.service.setExpiresIn(160);
    authenticator->signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
    ASSERT_TRUE(waitForSignIn());
    ASSERT_EQ(authenticator->accessTokenTimer()->intervalSeconds, 120);
    const std::size_t sent = backend.standIn.requests().size();

    clock.advance(30s);
    EXPECT_FALSE(authenticator->authenticateCurrentUser());
    authenticator->serviceCalls();
    EXPECT_EQ(backend.standIn.requests().size(), sent);
    EXPECT_EQ(authenticator->accessTokenTimer()->remainingSeconds(), 90);

    clock.advance(90s);
    ASSERT_TRUE(testing_support::serviceUntil(*authenticator, [&refreshed] { return !refreshed.empty(); }));
    EXPECT_EQ(backend.standIn.hits(AuthServiceStandIn::tokenPath), 2u);
    EXPECT_EQ(authenticator->accessTokenTimer()->intervalSeconds, 120);
    EXPECT_EQ(authenticator->accessTokenTimer()->remainingSeconds(), 120);
    EXPECT_EQ(accessTokenTimerInterval(3600s), 2700);
    EXPECT_EQ(accessTokenTimerInterval(1s), 0);

    authenticator->signOut();
    EXPECT_FALSE(authenticator->accessTokenTimer().hasValue());
    EXPECT_FALSE(manager->isSignedIn());
}

TEST_F(SignInFixture, ManagerDestructionAbortsBeforeJoiningItsThreads)
{
    service_library::LogCapture capture(8);
    authenticator.reset();
    manager.reset();
    std::vector<std::string> order;
    for (const std::string& line : capture.lines()) {
        for (const char* step :
             {"Aborting HTTP client manager.", "Aborting all outstanding requests.",
              "Waiting for the request scheduler to complete.", "Waiting for the listener processor to complete.",
              "Destruction of HTTP client manager completed."}) {
            if (line.find(step) != std::string::npos) {
                order.emplace_back(step);
            }
        }
    }
    EXPECT_THAT(order, testing::ElementsAre("Aborting HTTP client manager.", "Aborting all outstanding requests.",
                                            "Waiting for the request scheduler to complete.",
                                            "Waiting for the listener processor to complete.",
                                            "Destruction of HTTP client manager completed."));
}

struct StoredTokenEndCase {
    AuthServiceStandIn::GrantMode mode;
    SignInResult::State state;
    bool ended;
};

class StoredTokenEndTest : public SignInFixture, public testing::WithParamInterface<StoredTokenEndCase> {};

// Only an answer that refuses the token ends the sign-in; a reset on the way leaves the user merely
// not signed in, so nothing that belongs to the user is dropped for it.
TEST_P(StoredTokenEndTest, OnlyARefusedStoredTokenEndsTheSignIn)
{
    QovRefreshToken().store("ref-stored");
    backend.service.setRefreshGrantMode(GetParam().mode);
    authenticator->signInWithPersistedRefreshToken();
    ASSERT_TRUE(waitForSignIn());
    EXPECT_EQ(finished[0].second.state, GetParam().state) << finished[0].second;
    EXPECT_GE(backend.standIn.hits(AuthServiceStandIn::tokenPath), 1u);
    EXPECT_FALSE(manager->isSignedIn());
    EXPECT_EQ(manager->hasSignInEnded(), GetParam().ended);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StoredTokenEndTest,
    testing::Values(StoredTokenEndCase{AuthServiceStandIn::GrantMode::ConnectionReset, SignInResult::State::TimedOut,
                                       false},
                    StoredTokenEndCase{AuthServiceStandIn::GrantMode::Unauthorized, SignInResult::State::Failed, true},
                    StoredTokenEndCase{AuthServiceStandIn::GrantMode::BadRequest, SignInResult::State::Failed, true},
                    StoredTokenEndCase{AuthServiceStandIn::GrantMode::Forbidden, SignInResult::State::Failed, true}));

struct RefreshGrantCase {
    AuthServiceStandIn::GrantMode mode;
    http::AuthenticationTokens::Status expected;
};

class RefreshGrantOutcomeTest : public testing::TestWithParam<RefreshGrantCase> {};

TEST_P(RefreshGrantOutcomeTest, AnswersMapToTheirStatus)
{
    SignInBackend& backend = SignInBackend::instance();
    backend.reset();
    auto manager = testing_support::makeSignInManager();
    testing_support::signInDirectly(*manager);
    backend.service.setRefreshGrantMode(GetParam().mode);
    const http::AuthenticationTokens tokens = refreshAccessToken(
        *manager, manager->refreshToken(), fundamentals::constants::environment::tolvanClientClientId(),
        fundamentals::constants::environment::tolvanClientClientSecret(), manager->sessionId());
    EXPECT_EQ(tokens.status(), GetParam().expected);
    EXPECT_EQ(tokens.isSuccess(), !tokens.accessToken().empty());
    const auto grants = backend.standIn.requestsTo(AuthServiceStandIn::tokenPath);
    ASSERT_EQ(grants.size(), 2u);
    const auto parameters = AuthServiceStandIn::decodeQuery(grants[1].query);
    EXPECT_EQ(parameters.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(parameters.find("session_id")->second, AuthServiceStandIn::sessionId);
}

// An answer to the refresh grant that comes later than a request's usual bound of ten seconds (a
// busy machine's service) is waited for: the grant goes once, and its answer signs the user in.
// A second grant with the same token would be refused, as the service spent it on the first.
TEST(RefreshGrantPatience, ALateAnswerIsWaitedForAndTheTokenIsSentOnce)
{
    SignInBackend& backend = SignInBackend::instance();
    backend.reset();
    auto manager = testing_support::makeSignInManager();
    testing_support::signInDirectly(*manager);
    const test_support::StandInHandler grants = backend.standIn.handlerOf(AuthServiceStandIn::tokenPath);
    backend.standIn.on(AuthServiceStandIn::tokenPath, [grants](const test_support::RecordedRequest& request) {
        test_support::ScriptedResponse answer = grants(request);
        answer.delay = std::chrono::seconds(12);
        return answer;
    });
    const http::AuthenticationTokens tokens = refreshAccessToken(
        *manager, manager->refreshToken(), fundamentals::constants::environment::tolvanClientClientId(),
        fundamentals::constants::environment::tolvanClientClientSecret(), manager->sessionId());
    backend.standIn.on(AuthServiceStandIn::tokenPath, grants);
    EXPECT_EQ(tokens.status(), http::AuthenticationTokens::Status::Success);
    // The sign-in's grant and the one refresh grant.
    EXPECT_EQ(backend.standIn.requestsTo(AuthServiceStandIn::tokenPath).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Grants, RefreshGrantOutcomeTest,
    testing::Values(
        RefreshGrantCase{AuthServiceStandIn::GrantMode::Tokens, http::AuthenticationTokens::Status::Success},
        RefreshGrantCase{AuthServiceStandIn::GrantMode::BadRequest, http::AuthenticationTokens::Status::InvalidRequest},
        RefreshGrantCase{AuthServiceStandIn::GrantMode::Forbidden, http::AuthenticationTokens::Status::Denied},
        RefreshGrantCase{AuthServiceStandIn::GrantMode::Unauthorized, http::AuthenticationTokens::Status::Error},
        RefreshGrantCase{AuthServiceStandIn::GrantMode::WithoutSessionId, http::AuthenticationTokens::Status::Error}));

}  // namespace
}  // namespace tolvan::authentication
