#include "app/HeadlessApplication.h"
#include "app/tests/ApplicationTestSupport.h"
#include "authentication/RefreshToken.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client_application {
namespace {

using fundamentals::ReturnCode;

// A headless run whose work the test scripts.
class ScriptedHeadlessApplication : public HeadlessApplication {
public:
    ScriptedHeadlessApplication(
        bool login, std::function<ReturnCode(ScriptedHeadlessApplication&, const fundamentals::AbortSignal&)> work)
        : m_login(login), m_work(std::move(work))
    {
    }

protected:
    ReturnCode doWork(const fundamentals::AbortSignal& abortSignal) override { return m_work(*this, abortSignal); }
    bool requiresLogin() const override { return m_login; }

private:
    const bool m_login;
    const std::function<ReturnCode(ScriptedHeadlessApplication&, const fundamentals::AbortSignal&)> m_work;
};

class HeadlessApplicationTest : public ::testing::Test {
protected:
    HeadlessApplicationTest()
    {
        testing_support::ApplicationBackend::instance().reset();
        authentication::QovRefreshToken().remove();
    }
};

// Work that needs the user waits for the sign-in itself: it ends once the application's own
// sign-in handler has run (its first step logs the success line), or with the shut-down. The HTTP
// manager holds the user a moment earlier, on its own thread, before that handler has run.
ReturnCode headlessWaitForSignIn(const service_library::LogCapture& log, const fundamentals::AbortSignal& abortSignal)
{
    while (!abortSignal && !log.contains("Authentication success.")) {
        std::this_thread::yield();
    }
    return abortSignal ? ReturnCode::UnknownFailure : ReturnCode::Successful;
}

struct HeadlessRunCase {
    std::string name;
    std::function<ReturnCode(ScriptedHeadlessApplication&, const fundamentals::AbortSignal&)> work;
    int exitCode;
    std::vector<std::string> lines;
};

TEST_F(HeadlessApplicationTest, TheWorkDecidesTheExitCodeWithoutSignIn)
{
    const std::vector<HeadlessRunCase> cases = {
        {"result",
         [](auto&, const auto&) { return ReturnCode::UnknownProductId; },
         -7,
         {"Headless application finished execution with code: -7 (ProductId passed in argument is not recognized.)",
          "Headless application beginning shutdown sequence with return code -7 ("}},
        {"failure",
         [](auto&, const auto&) -> ReturnCode { throw std::runtime_error("the work broke"); },
         -55,
         {"Headless application failed execution: the work broke"}},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.name);
        const service_library::LogCapture log;
        {
            ScriptedHeadlessApplication application(false, run.work);
            EXPECT_EQ(application.execute(), run.exitCode);
        }
        for (const auto& line : run.lines) {
            EXPECT_TRUE(log.contains(line)) << line << "\n" << ::testing::PrintToString(log.lines());
        }
        EXPECT_FALSE(log.contains("Authentication success."));
        EXPECT_TRUE(log.contains("Tolvan DB initialization finished with result: '"));
        EXPECT_TRUE(log.contains("VACUUMing Tolvan DB."));
    }
}

// A run without a window goes on as the client's start does when another program holds the cache
// of answers' ETags: without it, and said so.
TEST_F(HeadlessApplicationTest, AnETagsCacheHeldByAnotherProgramLeavesTheRunToGoOnWithoutIt)
{
    const service_library::LogCapture log;
    testing_support::HeldETagsDb other;
    ASSERT_TRUE(other.held);
    {
        ScriptedHeadlessApplication application(false, [](auto&, const auto&) { return ReturnCode::Successful; });
        EXPECT_TRUE(log.contains("cannot be reached now; the client goes on without it."));
        other.release();
        EXPECT_EQ(application.execute(), 0);
    }
}

TEST_F(HeadlessApplicationTest, TheFirstShutdownRequestWins)
{
    const service_library::LogCapture log;
    ScriptedHeadlessApplication application(false, [](auto&, const auto&) { return ReturnCode::Successful; });
    application.onShutdownRequested(ReturnCode::AuthenticationRequired);
    application.onShutdownRequested(ReturnCode::Successful);
    EXPECT_EQ(application.returnCode(), fundamentals::Optional<ReturnCode>(ReturnCode::AuthenticationRequired));
    EXPECT_EQ(log.count("Headless application beginning shutdown sequence"), 1u);
    EXPECT_TRUE(log.contains("Application requested to shut down again with code 0 (Returned successfully.); "
                             "previously with code -56 (Authentication is required.)."));
}

TEST_F(HeadlessApplicationTest, WorkThatNeedsAUserEndsWithoutAStoredToken)
{
    const service_library::LogCapture log;
    int result = 0;
    {
        // The work waits for the shut-down that the failed sign-in asks for.
        ScriptedHeadlessApplication application(true, [](auto&, const fundamentals::AbortSignal& abortSignal) {
            while (!abortSignal) {
                std::this_thread::yield();
            }
            return ReturnCode::Successful;
        });
        result = application.execute();
    }
    EXPECT_EQ(result, -56);
    EXPECT_TRUE(log.contains("Headless application requires login but no refresh token exists."));
    EXPECT_TRUE(log.contains("Headless application beginning shutdown sequence with return code -56 (Authentication "
                             "is required.)."));
    EXPECT_FALSE(log.contains("Headless application finished execution"));
}

TEST_F(HeadlessApplicationTest, AStoredTokenSignsTheUserInAndARefusedOneEndsTheRun)
{
    auto& backend = testing_support::ApplicationBackend::instance();
    const std::string token = "stored-headless-token-1";
    struct SignInCase {
        test_support::AuthServiceStandIn::GrantMode mode;
        int exitCode;
        std::string line;
    };
    for (const SignInCase& signIn :
         std::vector<SignInCase>{{test_support::AuthServiceStandIn::GrantMode::Tokens, 0, "Authentication success."},
                                 {test_support::AuthServiceStandIn::GrantMode::Unauthorized, -56,
                                  "Headless application beginning shutdown sequence with return code -56 "
                                  "(Authentication is required.)."}}) {
        SCOPED_TRACE(signIn.exitCode);
        backend.reset();
        backend.service->setRefreshGrantMode(signIn.mode);
        backend.service->acceptRefreshToken(token);
        ASSERT_TRUE(authentication::QovRefreshToken().store(token));
        const service_library::LogCapture log;
        int result = 1;
        {
            ScriptedHeadlessApplication application(
                true, [&log](ScriptedHeadlessApplication&, const fundamentals::AbortSignal& abortSignal) {
                    return headlessWaitForSignIn(log, abortSignal);
                });
            result = application.execute();
        }
        EXPECT_EQ(result, signIn.exitCode);
        EXPECT_TRUE(log.contains(signIn.line)) << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(log.contains(token));
    }
}

// The service retires a refresh token once it granted a new one: a run keeps the new one even
// when it ends the moment the grant arrived, and a run that needs no user never spends the token.
TEST_F(HeadlessApplicationTest, TheStoredTokenStaysValidAfterEveryRun)
{
    auto& backend = testing_support::ApplicationBackend::instance();
    const std::string token = "stored-headless-token-2";
    for (const bool login : {false, true}) {
        SCOPED_TRACE(login ? "needs the user" : "needs no user");
        backend.reset();
        backend.service->acceptRefreshToken(token);
        ASSERT_TRUE(authentication::QovRefreshToken().store(token));
        const service_library::LogCapture log;
        int result = 1;
        {
            // Ends as soon as the HTTP layer holds the user, before the sign-in's own handler ran.
            ScriptedHeadlessApplication application(
                login, [login](ScriptedHeadlessApplication& self, const fundamentals::AbortSignal& abortSignal) {
                    while (login && !abortSignal && !self.httpManager().isSignedIn()) {
                        std::this_thread::yield();
                    }
                    return ReturnCode::Successful;
                });
            result = application.execute();
        }
        EXPECT_EQ(result, 0);
        const auto stored = authentication::QovRefreshToken().tryLoad();
        ASSERT_TRUE(stored.hasValue());
        // The token stored is the one the service accepts now.
        EXPECT_EQ(*stored, backend.service->currentRefreshToken());
        EXPECT_EQ(*stored == token, !login);
        // Work that needs no user may end before the sign-in would even begin, and then says nothing
        // of it: the unchanged token above shows that it did not sign in.
        if (login) {
            EXPECT_FALSE(
                log.contains("The headless work needs no sign-in; the stored sign-in is left for the next start."));
        }
    }
}

// The run ends while the service holds the answer to the exchange of the stored refresh token it
// took (and so retired that token): an answer let in once the shut-down waits for it is what is
// stored; one that never comes is cut at the bound, and the stored token stays as it was. The
// shut-down's clock stands still: only the case moves it past the bound, so the wait is met however
// long the run's other steps take.
TEST_F(HeadlessApplicationTest, AnExchangeUnderWayAtTheShutdownIsLetEndAndItsAnswersTokenKept)
{
    auto& backend = testing_support::ApplicationBackend::instance();
    const std::string token = "stored-headless-token-3";
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "never answered");
        backend.reset();
        backend.service->acceptRefreshToken(token);
        backend.service->holdRefreshGrants();
        ASSERT_TRUE(authentication::QovRefreshToken().store(token));
        const service_library::LogCapture log;
        test_support::ManualSteadyClock clock(std::chrono::steady_clock::time_point(std::chrono::hours(1)));
        std::atomic<bool> ended{false};
        // Answers once the shut-down waits for the exchange, or moves the clock past its bound; a
        // shut-down that does not wait ends the run before that, and is answered then, too late.
        std::thread service([&] {
            while (!ended.load() && !log.contains("An exchange of the stored refresh token is under way")) {
                std::this_thread::yield();
            }
            if (ended.load()) {
                return;
            }
            if (answered) {
                backend.service->releaseRefreshGrants();
            } else {
                clock.advance(stopTokenExchangeBound);
            }
        });
        int result = 1;
        {
            // Ends as soon as the service holds the exchange's answer.
            ScriptedHeadlessApplication application(
                true, [&backend](ScriptedHeadlessApplication&, const fundamentals::AbortSignal& abortSignal) {
                    while (!abortSignal && backend.service->heldRefreshGrants() == 0) {
                        std::this_thread::yield();
                    }
                    return ReturnCode::Successful;
                });
            application.setStopClock(clock);
            result = application.execute();
        }
        ended.store(true);
        service.join();
        backend.service->releaseRefreshGrants();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(log.contains("An exchange of the stored refresh token is under way"));
        EXPECT_EQ(log.contains("The exchange of the stored refresh token did not end within 2000 ms"), !answered);
        const auto stored = authentication::QovRefreshToken().tryLoad();
        ASSERT_TRUE(stored.hasValue());
        if (answered) {
            EXPECT_NE(*stored, token);
            EXPECT_EQ(*stored, backend.service->currentRefreshToken());
        } else {
            EXPECT_EQ(*stored, token);
        }
    }
}

}  // namespace
}  // namespace tolvan::client_application
