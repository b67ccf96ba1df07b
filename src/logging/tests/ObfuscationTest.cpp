#include "logging/Obfuscation.h"
#include "logging/internals/SensitiveTokens.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::logging::obfuscation {
namespace {

struct SensitivityCase {
    std::string text;
    bool sensitiveProperty;
    bool containsToken;
};

void PrintTo(const SensitivityCase& row, std::ostream* out)
{
    *out << '"' << row.text << '"';
}

class SensitivityTable : public ::testing::TestWithParam<SensitivityCase> {};

TEST_P(SensitivityTable, NamesAndTexts)
{
    const auto& row = GetParam();
    EXPECT_EQ(isSensitiveProperty(row.text), row.sensitiveProperty);
    EXPECT_EQ(containsSensitiveToken(row.text), row.containsToken);
}

INSTANTIATE_TEST_SUITE_P(Cases, SensitivityTable,
                         ::testing::Values(
                             // Every listed name is sensitive as it stands.
                             SensitivityCase{"authorization", true, true}, SensitivityCase{"refresh_token", true, true},
                             SensitivityCase{"access_token", true, true}, SensitivityCase{"accesstoken", true, true},
                             SensitivityCase{"token", true, true}, SensitivityCase{"_token", true, true},
                             SensitivityCase{"hw_token", true, true}, SensitivityCase{"email", true, true},
                             SensitivityCase{"client_secret", true, true}, SensitivityCase{"client_id", true, true},
                             SensitivityCase{"password", true, true}, SensitivityCase{"login", true, true},
                             SensitivityCase{"loginuser", true, true}, SensitivityCase{"user_id_token", true, true},
                             SensitivityCase{"code", true, true}, SensitivityCase{"login_token", true, true},
                             // Case does not matter.
                             SensitivityCase{"Authorization", true, true}, SensitivityCase{"PASSWORD", true, true},
                             SensitivityCase{"Client_Id", true, true}, SensitivityCase{"ACCESS_TOKEN", true, true},
                             SensitivityCase{"loginUser", true, true}, SensitivityCase{"LOGIN", true, true},
                             // Only whole names are sensitive properties; tokens match anywhere.
                             SensitivityCase{"refreshToken", false, true}, SensitivityCase{"X-Auth-Token", false, true},
                             SensitivityCase{"user_email", false, true}, SensitivityCase{"countryCode", false, true},
                             SensitivityCase{"access-token", false, true}, SensitivityCase{"login_hint", false, true},
                             SensitivityCase{" token", false, true},
                             // Neither.
                             SensitivityCase{"", false, false}, SensitivityCase{"username", false, false},
                             SensitivityCase{"Content-Type", false, false}, SensitivityCase{"tokn", false, false},
                             // The text ends at its first NUL byte.
                             SensitivityCase{std::string("code\0x", 6), true, true},
                             SensitivityCase{std::string("x\0token", 7), false, false}));

TEST(ObfuscationTest, TheListHoldsExactlySixteenLowerCaseNames)
{
    const auto& tokens = internals::sensitiveTokens();
    EXPECT_EQ(tokens.size(), 16);
    for (const auto& token : tokens) {
        EXPECT_EQ(token, token.toLower()) << token.toStdString();
    }
}

TEST(ObfuscationTest, LowerCasingIsNotLimitedToAscii)
{
    // The Kelvin sign lower-cases to "k": "TO\u212AEN" is the name "token".
    EXPECT_TRUE(isSensitiveProperty("TO\xE2\x84\xAA"
                                    "EN"));
    EXPECT_TRUE(containsSensitiveToken("X-AUTH-TO\xE2\x84\xAA"
                                       "EN"));
    EXPECT_FALSE(isSensitiveProperty("\xC3\x89MAIL"));  // "ÉMAIL" lower-cases to "émail"
}

TEST(ObfuscationTest, TestsRunConcurrently)
{
    std::vector<std::thread> threads;
    std::vector<int> hits(4, 0);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        threads.emplace_back([&hits, i] {
            for (int n = 0; n < 200; ++n) {
                hits[i] += isSensitiveProperty("Password") && containsSensitiveToken("my_access_token") ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const int count : hits) {
        EXPECT_EQ(count, 200);
    }
}

}  // namespace
}  // namespace tolvan::logging::obfuscation
