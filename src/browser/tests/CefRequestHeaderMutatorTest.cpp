#include "browser/internals/CefRequestHeaderMutator.h"
#include "preferences/Preferences.h"

#include "backend_apis/ClientConventions.h"
#include "browser/internals/RequestClassification.h"
#include "browser/tests/BrowserTestSupport.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "fundamentals/StringAlgorithms.h"
#include "service_library/LogCapture.h"
#include "service_library/tests/ChildProcess.h"

#include <gmock/gmock.h>

namespace tolvan::browser::internals {
namespace {

TEST(CefRequestHeaderMutatorTest, TheLanguageCookieIsSetInTheOneCookieHeader)
{
    struct Row {
        std::vector<std::string> cookies;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {{"a=1; qov_language=de-DE; b=2"}, "a=1; qov_language=en-US; b=2"},
        {{""}, "qov_language=en-US"},
        {{}, "qov_language=en-US"},
        {{"a=1", "b=2"}, "a=1; qov_language=en-US"},
    };
    for (const Row& row : rows) {
        engine::HeaderMap headers{{"Accept", "*/*"}};
        for (const std::string& cookie : row.cookies) {
            headers.emplace("Cookie", cookie);
        }
        CefRequestHeaderMutator::AttachLanguageCookie(headers, "en-US");
        ASSERT_EQ(headers.count("Cookie"), 1U) << ::testing::PrintToString(row.cookies);
        EXPECT_EQ(headers.find("Cookie")->second, row.expected);
        EXPECT_EQ(headers.count("Accept"), 1U);
    }
}

TEST(CefRequestHeaderMutatorTest, TheUserAgentNamesTheClient)
{
    service_library::LogCapture log;
    engine::HeaderMap headers{{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36"}};
    CefRequestHeaderMutator::SetUserAgent(headers);
    ASSERT_EQ(headers.count("User-Agent"), 1U);
    EXPECT_EQ(headers.find("User-Agent")->second,
              backend_apis::customUserAgent + " (X11; Linux x86_64) AppleWebKit/537.36");
    EXPECT_FALSE(log.contains("Base CEF User-Agent not available"));

    engine::HeaderMap other{{"User-Agent", "curl/8"}};
    CefRequestHeaderMutator::SetUserAgent(other);
    EXPECT_EQ(other.find("User-Agent")->second, "curl/8");

    engine::HeaderMap none;
    CefRequestHeaderMutator::SetUserAgent(none);
    EXPECT_EQ(none.find("User-Agent")->second, backend_apis::qovUserAgent());
    EXPECT_EQ(log.count("Base CEF User-Agent not available, adding default one."), 1U);
}

TEST(CefRequestHeaderMutatorTest, TheTokenGoesWholeIntoTheHeaderOnly)
{
    service_library::LogCapture log(8, {"Security"});
    const std::string token(40, 'k');
    engine::HeaderMap headers;
    CefRequestHeaderMutator::AttachAccessToken(headers, "https://own.invalid/x", token);
    EXPECT_EQ(headers.find("Authorization")->second, "Bearer " + token);
    EXPECT_EQ(log.count("URL 'https://own.invalid/x' will be sent with access token '" +
                        fundamentals::string_algorithms::obfuscate(token) + "'."),
              1U);
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tolvan::browser::internals

namespace tolvan::browser::internals {
namespace {

using Environment = service_library::EnvironmentSettings::EnvironmentType;

struct LanguageCookieWrite {
    std::string url;
    http::Cookie cookie;
};

TEST(CefRequestHeaderMutatorTest, ALanguageChangeWritesTheCookieOfEachOwnDomain)
{
    struct Row {
        Environment environment;
        std::vector<std::string> domains;
    };
    const std::vector<Row> rows = {
        {Environment::Production, {"qov.invalid", "qovservices.invalid"}},
        {Environment::Test, {"test.tolvan-environments.invalid"}},
        {Environment::Development, {"dev.tolvan-environments.invalid"}},
        {Environment::Preproduction, {"preprod.tolvan-environments.invalid"}},
        {static_cast<Environment>(7), {}},
    };
    for (const Row& row : rows) {
        service_library::LogCapture log(8, {"Browser"});
        std::vector<LanguageCookieWrite> writes;
        CefRequestHeaderMutator mutator([&](const std::string& url, const http::Cookie& cookie) {
            writes.push_back({url, cookie});
        });
        mutator.setLanguageCookies("de-DE", row.environment);
        ASSERT_EQ(writes.size(), row.domains.size()) << static_cast<int>(row.environment);
        for (std::size_t index = 0; index < writes.size(); ++index) {
            EXPECT_EQ(writes[index].url, "https://" + row.domains[index]);
            EXPECT_EQ(writes[index].cookie,
                      http::Cookie("qov_language", "de-DE", row.domains[index], std::string("/")));
        }
        EXPECT_EQ(log.count("Setting CEF language to de-DE."), row.domains.empty() ? 0U : 1U);
    }
}

TEST(CefRequestHeaderMutatorTest, ThePublishedLanguageChangeReachesTheCookieStore)
{
    // The environment is read once per process: in a child, so that other tests read their own.
    EXPECT_EQ(
        service_library::testing_support::runInChild([] {
            std::vector<LanguageCookieWrite> writes;
            CefRequestHeaderMutator mutator;
            communication::ActionPublisher().publishAction(std::make_unique<communication::ClientLanguageChangedAction>(
                fundamentals::language::Language("fr-FR")));
            testing_support::serviceBrowserCalls();
            EXPECT_TRUE(writes.empty());

            mutator.setCookieWriter([&](const std::string& url, const http::Cookie& cookie) {
                writes.push_back({url, cookie});
            });
            communication::ActionPublisher().publishAction(std::make_unique<communication::ClientLanguageChangedAction>(
                fundamentals::language::Language("fr-FR")));
            testing_support::serviceBrowserCalls();
            const std::size_t expected =
                languageCookieDomains(service_library::EnvironmentSettings::GetEnvironment()).size();
            EXPECT_EQ(writes.size(), expected);
            for (const LanguageCookieWrite& write : writes) {
                EXPECT_EQ(write.cookie.value, "fr-FR");
            }
            return ::testing::Test::HasFailure() ? std::string("failed in the child") : std::string("passed");
        }),
        "passed");
}

TEST(CefRequestHeaderMutatorTest, RequestsCarryTheLanguageLastAnnounced)
{
    EXPECT_EQ(service_library::testing_support::runInChild([] {
                  CefRequestHeaderMutator mutator;
                  const auto cookieOf = [&mutator] {
                      engine::HeaderMap headers{{"Cookie", "a=1; qov_language=xx-XX; b=2"}};
                      mutator.attachLanguageCookie(headers);
                      EXPECT_EQ(headers.count("Cookie"), 1U);
                      return headers.find("Cookie")->second;
                  };
                  // Before any announcement: the client language of the settings.
                  EXPECT_EQ(cookieOf(),
                            "a=1; qov_language=" + preferences::provider::clientLanguage().code() + "; b=2");
                  for (const char* code : {"de-DE", "pl-PL"}) {
                      communication::ActionPublisher().publishAction(
                          std::make_unique<communication::ClientLanguageChangedAction>(
                              fundamentals::language::Language(code)));
                      testing_support::serviceBrowserCalls();
                      EXPECT_EQ(cookieOf(), std::string("a=1; qov_language=") + code + "; b=2");
                  }
                  return ::testing::Test::HasFailure() ? std::string("failed in the child") : std::string("passed");
              }),
              "passed");
}

}  // namespace
}  // namespace tolvan::browser::internals
