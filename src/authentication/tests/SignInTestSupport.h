#pragma once

#include "authentication/Authenticator.h"
#include "authentication/RefreshToken.h"
#include "authentication/TokenGrants.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/HttpClientManager.h"
#include "http/PlatformSetup.h"
#include "http/ResponseListener.h"
#include "preferences/ConfigurationProvider.h"
#include "scheduling/SleepController.h"
#include "test_support/AuthServiceStandIn.h"
#include "test_support/HttpsStandIn.h"
#include "json/Object.h"

#include "file_system/Path.h"
#include "test_support/PollPause.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::authentication::testing_support {

// One backend for the whole test process: the environment file naming its hosts is read once per
// process, so it is written before anything reads it.
class SignInBackend {
public:
    static SignInBackend& instance()
    {
        static SignInBackend backend;
        return backend;
    }

    test_support::HttpsStandIn standIn;
    test_support::AuthServiceStandIn service{standIn};

    // Back to the service's defaults with no requests recorded.
    void reset()
    {
        service.setCodeGrantMode(test_support::AuthServiceStandIn::GrantMode::Tokens);
        service.setRefreshGrantMode(test_support::AuthServiceStandIn::GrantMode::Tokens);
        service.setStatusMode(test_support::AuthServiceStandIn::StatusMode::Online);
        service.setExpiresIn(3600);
        service.setHiddenEmailTag(false);
        standIn.clearRequests();
    }

private:
    SignInBackend()
    {
        const std::string host = standIn.host();
        std::filesystem::create_directories(
            std::filesystem::path(fundamentals::constants::environmentFilePath).parent_path());
        std::ofstream(fundamentals::constants::environmentFilePath, std::ios::trunc)
            << R"({"endpoints": {"auth": ")" << host << R"(", "users": ")" << host << R"(", "api-status": ")" << host
            << R"(", "embed": "embed.)"
            << "tolvan.invalid"
            << R"("}})";
        preferences::ConfigurationProvider::initialize(fundamentals::nullOpt, preferences::EndpointOverrides::Enabled);
        http::loadSslCertificates(file_system::Path(test_support::HttpsStandIn::caCertificateFile()));
    }
};

// A manager of the client with the real token refresh, on two normal workers.
inline std::unique_ptr<http::HttpClientManager> makeSignInManager()
{
    return std::make_unique<http::HttpClientManager>(
        fundamentals::constants::environment::tolvanClientClientId(),
        fundamentals::constants::environment::tolvanClientClientSecret(), 0, fundamentals::nullOpt,
        fundamentals::PauseSignal::nonPauseable_, scheduling::SleepController::nonSleepable_, 2, fundamentals::nullOpt,
        std::string("TolvanTest/1.0"), &refreshAccessToken);
}

// Signs the manager in with the code grant of the stand-in (no authenticator involved).
inline http::AuthenticationTokens signInDirectly(http::HttpManager& manager)
{
    internals::AuthorizationCodeAuthStrategy strategy(manager, test_support::AuthServiceStandIn::authorizationCode);
    const SignInResult result = strategy.doSignIn(fundamentals::AbortSignal::nonAbortable_);
    http::AuthenticationTokens tokens(result.accessToken, result.refreshToken, result.userId, result.expiresIn,
                                      result.sessionId, http::AuthenticationTokens::Status::Success);
    manager.setAsAuthenticated(tokens);
    return tokens;
}

// Records every outcome and lets a test wait for the next.
class SignInRecordingListener : public http::ResponseListener {
public:
    struct Outcome {
        std::optional<ErrorType> error;
        std::optional<int> status;
    };

    void onResponse(const http::HttpRequest&, const http::HttpResponse& response) override
    {
        record({std::nullopt,
                response.statusCode ? std::optional<int>(http::toInt(*response.statusCode)) : std::optional<int>()});
    }
    void onError(const http::HttpRequest&, const ErrorType& error,
                 const fundamentals::Optional<http::HttpResponse>& response) override
    {
        record({error, response && response->statusCode ? std::optional<int>(http::toInt(*response->statusCode))
                                                        : std::optional<int>()});
    }

    bool waitForOutcomes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_outcomes.size() >= count; });
    }
    std::vector<Outcome> outcomes() const
    {
        const std::lock_guard guard(m_mutex);
        return m_outcomes;
    }

private:
    // Notifies under the lock: a waiter that sees the outcome may destroy this listener at once,
    // which it cannot do before the notification is over.
    void record(Outcome outcome)
    {
        const std::lock_guard guard(m_mutex);
        m_outcomes.push_back(outcome);
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Outcome> m_outcomes;
};

// Polls the authenticator (whose executor waits for its producers) until the condition holds.
inline bool serviceUntil(Authenticator& authenticator, const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        authenticator.serviceCalls();
        tolvan::test_support::pauseBeforeNextPoll();
    }
    return true;
}

}  // namespace tolvan::authentication::testing_support
