#include "logging/Obfuscation.h"
#include "logging/internals/SensitiveTokens.h"

#include <gtest/gtest.h>

#include "fundamentals/StringAlgorithms.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LocaleChild.h"

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::logging::obfuscation {
namespace {

// One text with the expected answer of each test. A row with sensitiveProperty true also needs
// containsToken true, since a whole name contains itself; the reverse does not hold, as
// "countryCode" shows.
struct SensitivityCase {
    std::string text;
    bool sensitiveProperty;
    bool containsToken;
};

// Shared by the plain test and the Turkish child, so a new row is checked in both locales.
void expectObfuscationSensitivityOfEveryRow()
{
    // The two rows with a NUL byte pass their length, because a plain literal would end at the
    // NUL. "code\0x" is cut to "code" and matches, while "x\0token" is cut to "x" and the token
    // behind the NUL is not seen.
    const SensitivityCase rows[] = {// Every listed name is sensitive as it stands.
                                    {"authorization", true, true},
                                    {"refresh_token", true, true},
                                    {"access_token", true, true},
                                    {"accesstoken", true, true},
                                    {"token", true, true},
                                    {"_token", true, true},
                                    {"hw_token", true, true},
                                    {"email", true, true},
                                    {"client_secret", true, true},
                                    {"client_id", true, true},
                                    {"password", true, true},
                                    {"login", true, true},
                                    {"loginuser", true, true},
                                    {"user_id_token", true, true},
                                    {"code", true, true},
                                    {"login_token", true, true},
                                    {"certificate", true, true},
                                    {"auth_data", true, true},
                                    {"x-qov-library-cert", true, true},
                                    // Case does not matter.
                                    {"X-QOV-Library-Cert", true, true},
                                    {"Authorization", true, true},
                                    {"PASSWORD", true, true},
                                    {"Client_Id", true, true},
                                    {"ACCESS_TOKEN", true, true},
                                    {"loginUser", true, true},
                                    {"LOGIN", true, true},
                                    {"AUTH_DATA", true, true},
                                    // Only whole names are sensitive properties; tokens match anywhere.
                                    {"refreshToken", false, true},
                                    {"X-Auth-Token", false, true},
                                    {"user_email", false, true},
                                    {"countryCode", false, true},
                                    {"access-token", false, true},
                                    {"login_hint", false, true},
                                    {" token", false, true},
                                    // Neither.
                                    {"", false, false},
                                    {"username", false, false},
                                    {"Content-Type", false, false},
                                    {"tokn", false, false},
                                    // The text ends at its first NUL byte.
                                    {std::string("code\0x", 6), true, true},
                                    {std::string("x\0token", 7), false, false}};
    for (const auto& row : rows) {
        // Names the row in a failure message; PrintToString keeps a NUL byte or a leading space
        // visible.
        SCOPED_TRACE(::testing::PrintToString(row.text));
        EXPECT_EQ(isSensitiveProperty(row.text), row.sensitiveProperty);
        EXPECT_EQ(containsSensitiveToken(row.text), row.containsToken);
    }
}

TEST(ObfuscationTest, SensitiveNamesAndTexts)
{
    expectObfuscationSensitivityOfEveryRow();
}

// Tells the child run from the parent run, so the same name must go to isLocaleChild and to
// runCurrentTestInLocale.
constexpr const char* obfuscationTurkishChildVariable = "TOLVAN_TEST_OBFUSCATION_TURKISH_CHILD";

// A user's locale must not hide a name from the check: the process is started again in a Turkish
// locale, where the lower case of "I" is the dotless "\u0131" and "CLIENT_SECRET" would not be
// "client_secret".
TEST(ObfuscationTest, TurkishLocaleHidesNoSensitiveName)
{
    // This body runs twice: the parent skips the block and starts the child below, and the child
    // does the checks here and returns before it could start another.
    if (test_support::isLocaleChild(obfuscationTurkishChildVariable)) {
        // toLower follows the locale, so "I" must become the two bytes of the dotless letter. With
        // any other result the locale is not in effect and the checks below would prove nothing.
        if (fundamentals::string_algorithms::toLower(std::string("I")) != "\xC4\xB1") {
            test_support::exitLocaleUnavailable("the child did not start in the Turkish locale");
        }
        expectObfuscationSensitivityOfEveryRow();
        EXPECT_TRUE(isSensitiveProperty("CLIENT_SECRET"));
        EXPECT_TRUE(isSensitiveProperty("LOGIN"));
        // The hyphenated "X-CLIENT-ID" is not on the list; the match comes from "CLIENT_ID" later
        // in the text.
        EXPECT_TRUE(containsSensitiveToken("X-CLIENT-ID: CLIENT_ID=7"));
        EXPECT_EQ(maskSensitiveValue("CLIENT_SECRET", "s3cr3t"), fundamentals::string_algorithms::obfuscate("s3cr3t"));
        return;
    }
    const int code = test_support::runCurrentTestInLocale("tr_TR.UTF-8", obfuscationTurkishChildVariable);
    // A missing locale has its own exit code, so it can be told apart from failed checks.
    EXPECT_NE(code, test_support::localeUnavailableExitCode) << "the child did not run in the Turkish locale";
    EXPECT_EQ(code, 0) << "the checks in the Turkish locale failed (see the child's output)";
}

TEST(ObfuscationTest, TheListHoldsExactlyNineteenLowerCaseNames)
{
    const auto& tokens = internals::sensitiveTokens();
    // Adding or removing a name means changing this number and the table above. The set drops
    // duplicates, so a name listed twice does not raise the count.
    EXPECT_EQ(tokens.size(), 19);
    for (const auto& token : tokens) {
        // The tests fold the text before they compare, so a listed name with a capital letter
        // could never match.
        EXPECT_EQ(token, token.toLower()) << token.toStdString();
    }
}

TEST(ObfuscationTest, LowerCasingIsNotLimitedToAscii)
{
    // The Kelvin sign lower-cases to "k": "TO\u212AEN" is the name "token".
    EXPECT_TRUE(isSensitiveProperty("TO\xE2\x84\xAA"
                                    "EN"));
    // The literal is split after \xAA because "E" is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    EXPECT_TRUE(containsSensitiveToken("X-AUTH-TO\xE2\x84\xAA"
                                       "EN"));
    // Folding changes case but keeps accents, so this name stays different from "email".
    EXPECT_FALSE(isSensitiveProperty("\xC3\x89MAIL"));  // "ÉMAIL" lower-cases to "émail"
}

TEST(ObfuscationTest, ValuesOfSensitiveNamesAreMasked)
{
    // Seven characters show one at each end. Three characters and none give the same "...", so the
    // mask does not tell an empty value from a short one.
    EXPECT_EQ(maskSensitiveValue("Password", "hunter2"), "h...2");
    EXPECT_EQ(maskSensitiveValue("refresh_token", "abc"), "...");
    EXPECT_EQ(maskSensitiveValue("refresh_token", ""), "...");
    EXPECT_EQ(maskSensitiveValue("language", "en-US"), "en-US");
    // maskSensitiveValue asks about the whole name, and "user_email" merely contains a listed one,
    // so the value passes unchanged.
    EXPECT_EQ(maskSensitiveValue("user_email", "ann@example.com"), "ann@example.com");
}

TEST(ObfuscationTest, ASettingsLineWithASensitiveKeyIsLoggedMasked)
{
    // Must exist before the messages are written in order to collect them.
    service_library::LogCapture capture;
    for (const std::string name : {"login_token", "language"}) {
        service_library::Logger::Info("Changing value of setting {} from '{}' to '{}'", name,
                                      maskSensitiveValue(name, "0123456789"), maskSensitiveValue(name, "abcdefghij"));
    }
    const auto lines = capture.lines();
    // An assertion that stops the test, since the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    // Only the end of the line is compared, which leaves out whatever the logger puts before the
    // message. Ten characters show two at each end: "0123456789" becomes "01...89".
    EXPECT_TRUE(lines[0].ends_with("]: Changing value of setting login_token from '01...89' to 'ab...ij'")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("]: Changing value of setting language from '0123456789' to 'abcdefghij'"))
        << lines[1];
}

TEST(ObfuscationTest, TestsRunConcurrently)
{
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<int> hits(4, 0);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // The index is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([&hits, i] {
            for (int n = 0; n < 200; ++n) {
                // The conditional applies to both tests together: 1 is added only when both answer
                // true.
                hits[i] += isSensitiveProperty("Password") && containsSensitiveToken("my_access_token") ? 1 : 0;
            }
        });
    }
    // The joins must come before the counts are read; they make the threads' writes visible here.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const int count : hits) {
        EXPECT_EQ(count, 200);
    }
}

TEST(ObfuscationTest, SecretsShowAtMostTheirFirstFourCharacters)
{
    struct Row {
        std::string secret;
        std::string expected;
    };
    // The shown part is a quarter of the bytes, at most 4: 3 bytes give 0, 8 give 2, and 16 and
    // 300 give 4. The last row is eight two-byte characters, 16 bytes, so 4 bytes show two whole
    // characters.
    const Row rows[] = {
        {"", ""},
        {"abc", "\u2026"},
        {"abcdefgh", "ab\u2026"},
        {"abcdefghijklmnop", "abcd\u2026"},
        {std::string(300, 'x'), "xxxx\u2026"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\u2026"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(maskSecret(row.secret), row.expected) << row.secret.size() << " bytes";
    }
    // The value has 23 bytes; a quarter is 5, which is capped at 4.
    EXPECT_EQ(maskSecretValue("Authorization", "Bearer 0123456789abcdef"), "Bear\u2026");
    EXPECT_EQ(maskSecretValue("language", "en-US"), "en-US");
}

TEST(ObfuscationTest, ABodyNamingASensitivePropertyIsMaskedWhole)
{
    EXPECT_EQ(maskSensitiveText(R"({"language":"de"})"), R"({"language":"de"})");
    // The body has 36 bytes, so the cap of 4 applies and only its opening characters remain, not a
    // part of the token.
    EXPECT_EQ(maskSensitiveText(R"({"refresh_token":"0123456789abcdef"})"), "{\"re\u2026");
    // A library listing carries each entry's ownership certificate.
    const std::string listing = R"({"items":[{"grk":"qov_1","certificate":"Qz7vCertificateSecret"}]})";
    // The listed name stands deep inside the body, yet the whole text is masked, so nothing of the
    // certificate remains.
    EXPECT_EQ(maskSensitiveText(listing).find("Qz7v"), std::string::npos);
}

}  // namespace
}  // namespace tolvan::logging::obfuscation
