#include "user_library/internals/library/CertificateMasking.h"

#include "test_support/PeakMemory.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <string>

namespace tolvan::user_library::internals::library {
namespace {

constexpr const char* maskingSecret = "cert-0123456789-abcdef-secret";

TEST(CertificateMaskingTest, QuotedAnswersMaskCertificatesAtAnyDepthAndStayShort)
{
    const std::string secret = maskingSecret;
    const struct {
        const char* name;
        std::string body;
        std::string expected;  // the whole quote, or empty where only parts are checked
    } cases[] = {
        {"not JSON", "x", "x"},
        {"empty", "", ""},
        {"a JSON text", R"("plain")", R"("plain")"},
        {"object", R"({"error": "taken", "certificate": ")" + secret + R"("})", ""},
        {"nested", R"({"items": [{"a": {"certificate": ")" + secret + R"("}}]})", ""},
        {"array", R"([{"certificate": ")" + secret + R"("}])", ""},
        {"not a string", R"({"certificate": {"value": ")" + secret + R"("}})", ""},
        {"other secrets", R"({"access_token": ")" + secret + R"("})", ""},
    };
    for (const auto& testCase : cases) {
        const std::string quote = bodyQuoteForMessage(testCase.body);
        EXPECT_THAT(quote, testing::Not(testing::HasSubstr(secret))) << testCase.name;
        if (!testCase.expected.empty() || testCase.body.empty()) {
            EXPECT_EQ(quote, testCase.expected) << testCase.name;
        }
    }
    EXPECT_EQ(bodyQuoteForMessage(R"({"error":"taken","certificate":")" + secret + R"("})"),
              R"({"certificate":"cert...cret","error":"taken"})");

    // Long answers are cut to 1024 bytes, JSON after masking; never inside a UTF-8 sequence.
    const std::string longText(5000, 'y');
    EXPECT_EQ(bodyQuoteForMessage(longText).size(), maximalBodyQuoteLength);
    const std::string longJson =
        R"({"certificate": ")" + secret + R"(", "detail": ")" + std::string(3000, 'z') + R"("})";
    const std::string longQuote = bodyQuoteForMessage(longJson);
    EXPECT_LE(longQuote.size(), maximalBodyQuoteLength);
    EXPECT_THAT(longQuote, testing::Not(testing::HasSubstr(secret)));
    EXPECT_THAT(longQuote, testing::EndsWith("..."));
    // Two-byte letters from byte 1020 on: the cut before "..." falls inside the first one.
    const std::string utf8 = std::string(1020, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";
    EXPECT_EQ(bodyQuoteForMessage(utf8), std::string(1020, 'a') + "...");
}

// A failed write's answer is quoted through the bounded reader: one of hundreds of thousands of
// empty objects (a megabyte of text, hundreds of megabytes as a document) is not read, and its
// quote names the bound and holds nothing of the answer, the certificate in it least of all.
TEST(CertificateMaskingTest, AnAnswerPastTheBoundsOfAnAnswerIsNotReadNorQuoted)
{
    std::string body = R"([{"certificate":")" + std::string(maskingSecret) + R"("})";
    for (int index = 0; index < 400'000; ++index) {
        body += ",{}";
    }
    body += "]";
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    const std::string quote = bodyQuoteForMessage(body);
    EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{32} * 1024 * 1024);
    EXPECT_EQ(quote, "The library service's answer passed the bound of 268435456 bytes its document may take; it "
                     "was refused before it was read.");
}

}  // namespace
}  // namespace tolvan::user_library::internals::library
