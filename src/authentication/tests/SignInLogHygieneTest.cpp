#include "authentication/tests/SignInTestSupport.h"

#include "fundamentals/Version.h"
#include "logging/LoggerConfig.h"
#include "logging/LoggerStartup.h"
#include "test_support/TemporaryDirectory.h"

#include <sstream>

namespace tolvan::authentication {
namespace {

using test_support::AuthServiceStandIn;
using testing_support::SignInBackend;

std::string hygieneReadAll(const std::filesystem::path& folder)
{
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            all += text.str();
        }
    }
    return all;
}

// Every channel at trace level through a sign-in, an own refresh and a token rotation: the log
// files show no token and no client secret in clear.
TEST(SignInLogHygieneTest, NoSecretReachesAnyLogFile)
{
    SignInBackend& backend = SignInBackend::instance();
    backend.reset();
    test_support::TemporaryDirectory folder;
    const std::filesystem::path logs = folder / "Logs";
    std::filesystem::create_directories(logs);
    logging::LoggerConfig config;
    config.level = 8;
    config.splitLogs = true;
    config.consoleStream = logging::ConsoleChannelStream::None;
    for (const char* channel : {"Security", "HttpTraffic", "Cache", "OperationExecutor", "Timer"}) {
        config.channels.emplace_back(channel, 8);
    }
    logging::startLoggerFile("tolvan_client", "TolvanClient.log", config, fundamentals::Version(2, 0, 1, 1), "build",
                             file_system::Path(logs.string()));

    auto manager = testing_support::makeSignInManager();
    {
        Authenticator authenticator(
            *manager, [] {}, std::make_unique<QovRefreshToken>(), fundamentals::stdChronoClock);
        std::vector<SignInResult> finished;
        QObject::connect(
            &authenticator, &Authenticator::signInFinished,
            [&finished](const AuthenticationMethod&, const SignInResult& result) { finished.push_back(result); });
        int refreshed = 0;
        QObject::connect(&authenticator, &Authenticator::accessTokenRefreshed,
                         [&refreshed](const http::AuthenticationTokens&) { ++refreshed; });
        authenticator.signInWithAuthorizationCode(AuthServiceStandIn::authorizationCode);
        ASSERT_TRUE(testing_support::serviceUntil(authenticator, [&finished] { return !finished.empty(); }));
        ASSERT_EQ(finished[0].state, SignInResult::State::Success);
        authenticator.refreshAccessToken();
        ASSERT_TRUE(testing_support::serviceUntil(authenticator, [&refreshed] { return refreshed == 1; }));
    }
    backend.service.rotate();
    auto listener = std::make_shared<testing_support::SignInRecordingListener>();
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.endpoint = http::httpsEndpoint(backend.standIn.host());
    request.path = "protected/echo";
    manager->sendRequest(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes(1));
    ASSERT_EQ(listener->outcomes()[0].status, 200);
    manager.reset();

    const std::string written = hygieneReadAll(logs);
    ASSERT_NE(written.find("Performing a refresh request"), std::string::npos);
    std::vector<std::string> secrets = backend.service.issuedTokens();
    ASSERT_GE(secrets.size(), 6u);
    secrets.push_back(fundamentals::constants::environment::tolvanClientClientSecret());
    secrets.push_back(AuthServiceStandIn::authorizationCode);
    for (const std::string& secret : secrets) {
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
        EXPECT_EQ(written.find(http::encodeQueryValue(secret)), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace tolvan::authentication
