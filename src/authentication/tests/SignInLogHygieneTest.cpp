#include "authentication/tests/SignInTestSupport.h"

#include "fundamentals/Version.h"
#include "logging/LoggerConfig.h"
#include "logging/LoggerStartup.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::authentication {
namespace {

using test_support::AuthServiceStandIn;
using testing_support::SignInBackend;

// A piece of the secret of 5 or more characters that stands in the text as a word of its own (or
// makes up half of a longer one, or 8 characters of it): what any masking that shortens a secret, or
// a secret written whole inside another text, leaves. A word that shares 5 characters with a random
// secret by chance (a thread id, a hash, a port) is not one. Empty when none is there.
std::string hygieneSecretPiece(const std::string& text, const std::string& secret)
{
    const auto isWordCharacter = [](char character) { return std::isalnum(static_cast<unsigned char>(character)); };
    std::set<std::string> windows;
    for (std::size_t start = 0; start + 5 <= secret.size(); ++start) {
        windows.insert(secret.substr(start, 5));
    }
    std::size_t position = 0;
    while (position < text.size()) {
        if (!isWordCharacter(text[position])) {
            ++position;
            continue;
        }
        std::size_t end = position;
        while (end < text.size() && isWordCharacter(text[end])) {
            ++end;
        }
        const std::string word = text.substr(position, end - position);
        position = end;
        bool shared = false;
        for (std::size_t start = 0; !shared && start + 5 <= word.size(); ++start) {
            shared = windows.count(word.substr(start, 5)) != 0;
        }
        if (!shared) {
            continue;
        }
        // The longest piece of the secret in the word.
        std::size_t longest = 0;
        for (std::size_t start = 0; start < word.size(); ++start) {
            for (std::size_t length = std::max<std::size_t>(longest + 1, 5); start + length <= word.size(); ++length) {
                if (secret.find(word.substr(start, length)) == std::string::npos) {
                    break;
                }
                longest = length;
            }
        }
        // A word of digits alone (a port, a process id) matches a run of digits in a random secret
        // by chance too often to count, and a word of hexadecimal digits (a hash, an id) matches
        // five characters of a hexadecimal secret about once in a few dozen runs; a secret's piece
        // shown alone is never such a chance.
        const bool digitsOnly = word.find_first_not_of("0123456789") == std::string::npos;
        const bool hexadecimalOnly = word.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        const bool wholeWord = longest == word.size();
        if (longest >= 8 || (wholeWord && !digitsOnly) || (longest * 2 >= word.size() && !hexadecimalOnly)) {
            return word;
        }
    }
    return {};
}

// Counts the answers of plain requests and lets the test wait for them.
std::shared_ptr<testing_support::SignInRecordingListener> hygieneSend(http::HttpManager& manager,
                                                                      const std::string& path)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationParam,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.endpoint = http::httpsEndpoint(SignInBackend::instance().standIn.host());
    request.path = QString::fromStdString(path);
    auto listener = std::make_shared<testing_support::SignInRecordingListener>();
    manager.sendRequest(request, listener);
    return listener;
}

// Every channel at trace level through a sign-in, an own refresh, a token rotation and every failed
// answer that carries a secret in its request: a refused code exchange, refreshes refused with 400
// and 403, requests with the token as a parameter answered 404 and 500 and one whose connection is
// reset. The log files show no token, code or client secret: neither in clear nor percent-encoded,
// nor a piece of 5 characters of one.
// What the search takes for a piece of a secret, and the chance matches it leaves alone.
TEST(SignInLogHygieneTest, PiecesOfASecretAreFoundAndChanceMatchesAreNot)
{
    const std::string secret = "30fa55f16aa7822a9df1e7663557817d";
    const std::vector<std::pair<std::string, std::string>> rows{
        {"token 30fa5 masked", "30fa5"},
        {"shortened 30fa55f16a", "30fa55f16a"},
        {"inside x9df1e7663557y", "x9df1e7663557y"},
        {"half of tok9df1eq", "tok9df1eq"},
        {"thread ada55f11 hash", ""},
        {"port 66355", ""},
        {"nothing shared here", ""},
    };
    for (const auto& [text, piece] : rows) {
        EXPECT_EQ(hygieneSecretPiece(text, secret), piece) << text;
    }
}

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

    // Requests that send the token as a parameter, answered with failures.
    backend.standIn.on("/protected/missing", [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(404, R"({"error":"not_found"})");
    });
    backend.standIn.on("/protected/broken", [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(500, R"({"error":"internal"})");
    });
    backend.standIn.on("/protected/reset", [](const test_support::RecordedRequest&) {
        test_support::ScriptedResponse response;
        response.fault = test_support::TransportFault::ConnectionReset;
        return response;
    });
    for (const auto& [path, status] : std::vector<std::pair<std::string, std::optional<int>>>{
             {"protected/missing", 404}, {"protected/broken", 500}, {"protected/reset", std::nullopt}}) {
        const auto failed = hygieneSend(*manager, path);
        ASSERT_TRUE(failed->waitForOutcomes(1)) << path;
        EXPECT_EQ(failed->outcomes()[0].status, status) << path;
        EXPECT_EQ(failed->outcomes()[0].error.has_value(), !status.has_value()) << path;
    }
    ASSERT_GE(backend.standIn.hits("/protected/reset"), 1u);

    // Refreshes refused with 400 and 403, with the refresh token and the client secret in the query.
    const std::string refreshToken = manager->refreshToken();
    for (const auto& [mode, refused] :
         {std::pair{AuthServiceStandIn::GrantMode::BadRequest, http::AuthenticationTokens::Status::InvalidRequest},
          std::pair{AuthServiceStandIn::GrantMode::Forbidden, http::AuthenticationTokens::Status::Denied}}) {
        backend.service.setRefreshGrantMode(mode);
        const http::AuthenticationTokens answer =
            refreshAccessToken(*manager, refreshToken, fundamentals::constants::environment::tolvanClientClientId(),
                               fundamentals::constants::environment::tolvanClientClientSecret(), manager->sessionId());
        EXPECT_EQ(answer.status(), refused);
    }
    // A refused code exchange.
    backend.service.setCodeGrantMode(AuthServiceStandIn::GrantMode::BadRequest);
    {
        internals::AuthorizationCodeAuthStrategy strategy(*manager, AuthServiceStandIn::authorizationCode);
        EXPECT_NE(strategy.doSignIn(fundamentals::AbortSignal::nonAbortable_).state, SignInResult::State::Success);
    }
    backend.reset();
    manager.reset();

    const std::string written = test_support::readAllFileContentsBelow(logs);
    ASSERT_NE(written.find("Performing a refresh request"), std::string::npos);
    std::vector<std::string> secrets = backend.service.issuedTokens();
    ASSERT_GE(secrets.size(), 6u);
    secrets.push_back(fundamentals::constants::environment::tolvanClientClientSecret());
    secrets.push_back(AuthServiceStandIn::authorizationCode);
    ASSERT_NE(written.find("Additional details about error code from reply"), std::string::npos);
    for (const std::string& secret : secrets) {
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
        EXPECT_EQ(written.find(http::encodeQueryValue(secret)), std::string::npos) << secret;
        // The tokens of the stand-in are "<kind>-<n>-<random>"; the kind is a common word.
        const std::string random = secret.substr(secret.rfind('-') + 1);
        EXPECT_EQ(hygieneSecretPiece(written, random), "") << secret;
    }
}

}  // namespace
}  // namespace tolvan::authentication
