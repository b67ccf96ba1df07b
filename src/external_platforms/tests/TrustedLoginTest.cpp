#include "external_platforms/internals/TrustedLogin.h"
#include "external_platforms/internals/ExternalPlatformReports.h"

#include "http/ServiceEndpoint.h"
#include "problem_reports/RecordingProblemReportTransport.h"

#include <gmock/gmock.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using fundamentals::SupportedPlatform;

// Every text of up to five characters over an alphabet of the pattern's pieces and of what may
// surround them answers as the whole-text match of the pattern does.
TEST(TrustedLoginTest, TheConflictTestAnswersAsTheWholeTextPattern)
{
    const std::regex pattern(".*error_message.*mismatch.*");
    const std::vector<std::string> pieces = {"error_message", "mismatch", "x", "&", "\n", "=", "error_", "mis"};
    std::vector<std::string> texts = {""};
    std::vector<std::string> level = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> next;
        for (const auto& prefix : level) {
            for (const auto& piece : pieces) {
                next.push_back(prefix + piece);
            }
        }
        texts.insert(texts.end(), next.begin(), next.end());
        level = std::move(next);
    }
    std::size_t conflicts = 0;
    for (const auto& text : texts) {
        const bool expected = std::regex_match(text, pattern);
        const bool conflict = toLoginErrorRedirectType(text) == LoginErrorRedirectType::AccountConflict;
        ASSERT_EQ(conflict, expected) << '"' << text << '"';
        conflicts += conflict ? 1 : 0;
    }
    EXPECT_GT(conflicts, 0U);

    EXPECT_EQ(toLoginErrorRedirectType(http::explodeUrl(onErrorUri + "?error_code=7&error_message=account_mismatch")),
              LoginErrorRedirectType::AccountConflict);
    EXPECT_EQ(toLoginErrorRedirectType(http::explodeUrl(onErrorUri + "?error_message=expired&reason=mismatch")),
              LoginErrorRedirectType::AccountConflict);
    // The parameters' text is ordered by name: "error_message" comes before "mismatch" there.
    EXPECT_EQ(toLoginErrorRedirectType(http::explodeUrl(onErrorUri + "?mismatch=1&error_message=other")),
              LoginErrorRedirectType::AccountConflict);
    EXPECT_EQ(toLoginErrorRedirectType(http::explodeUrl(onErrorUri + "?error_message=expired&reason=none")),
              LoginErrorRedirectType::Other);
    EXPECT_EQ(toLoginErrorRedirectType(http::explodeUrl(onErrorUri + "?code=mismatch")), LoginErrorRedirectType::Other);
}

TEST(TrustedLoginTest, TheWindowsPatternsMatchOnlyTheRedirectsThemselves)
{
    EXPECT_NE(onSuccessUri, onErrorUri);
    for (const auto& uri : {onSuccessUri, onErrorUri}) {
        EXPECT_EQ(uri.rfind("https://", 0), 0U);
        EXPECT_NE(uri.find(".invalid/"), std::string::npos);
    }
    const std::regex end(trustedLoginEndUriRegex());
    const std::regex error(trustedLoginErrorUriRegex());
    EXPECT_TRUE(std::regex_match(onSuccessUri + "?code=1", end));
    EXPECT_TRUE(std::regex_match(onErrorUri + "?error_message=x", end));
    EXPECT_TRUE(std::regex_match(onErrorUri + "?error_message=x", error));
    EXPECT_FALSE(std::regex_match(onSuccessUri + "?code=1", error));
    // A dot of the redirect matches only a dot.
    std::string lookalike = onSuccessUri;
    lookalike[lookalike.find('.')] = 'X';
    EXPECT_FALSE(std::regex_match(lookalike, end));
    EXPECT_EQ(escapeRegexText("a.b(c)|d*"), R"(a\.b\(c\)\|d\*)");
}

TEST(TrustedLoginTest, WindowPropertiesAndTheSilentLoginReport)
{
    EXPECT_EQ(trustedWindowPropertiesOf(SupportedPlatform("epic")),
              (TrustedLoginWindowProperties{"Login into Epic", "580", "750"}));
    EXPECT_EQ(trustedWindowPropertiesOf(SupportedPlatform("steam")), defaultTrustedLoginWindowProperties);
    EXPECT_EQ(defaultTrustedLoginWindowProperties, (TrustedLoginWindowProperties{"Login window", "400", "570"}));

    const problem_reports::TestClientEnvironment environment;
    const SilentLoginAttempt failed(SupportedPlatform("steam"),
                                    external_platforms_fundamentals::PluginId(SupportedPlatform("steam"), "g"),
                                    fundamentals::Version(1, 0, 0, 0), false);
    const auto sent = problem_reports::sentForm(failed);
    EXPECT_EQ(sent.subtype(), "platform_silent_login_attempt");
    EXPECT_EQ(sent.properties().at("plugin_silent_login_successful"), "false");
    EXPECT_EQ(sent.properties().at("plugin_id"), "pluginID/steam_g");
    std::ostringstream text;
    text << failed;
    EXPECT_THAT(text.str(), testing::StartsWith("external integrations failed ("));
    EXPECT_THAT(text.str(), testing::EndsWith(") was log-in successful (false)"));
    EXPECT_EQ(std::string(unknownInformation), "unknown");
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
