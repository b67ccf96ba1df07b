/*
 * Checks the signed-URL tokens of chunks: the signature, the expiry instant, and what happens with
 * unknown algorithm names or absent CDN parameters. The first test recomputes the signature with
 * OpenSSL from a text spelled out by hand, so an error in the generator cannot cancel itself out.
 * Manual clocks fix the time, and chunkTokenCdn() supplies the CDN data, which the last test
 * alters to reach its failing cases.
 */
#include "content_system/ServerProblemError.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "content_system/internals/token_generation/TokenGeneration.h"
#include "test_support/ManualClock.h"

#include <Poco/URI.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gmock/gmock.h>

namespace tolvan::content_system::internals {
namespace {

using namespace std::chrono_literals;

// The signature as the object store computes it, written apart from the client's generator.
std::string chunkTokenExpectedSignature(const std::string& secret, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    // SHA-1 gives 20 bytes, so this is 4 * 7 + 1 = 29 characters: 28 of Base64 and the NUL that
    // EVP_EncodeBlock appends but leaves out of its result.
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
    base64.resize(static_cast<std::size_t>(written));
    std::string encoded;
    // Poco leaves reserved characters such as "+" and "/" as they are unless they are listed here.
    // A 20-byte digest ends in one "=", which becomes "%3D".
    Poco::URI::encode(base64, "!#$&'()*+,/:;=?@[]%", encoded);
    return encoded;
}

multi_cdn::CdnData chunkTokenCdn()
{
    multi_cdn::CdnData cdn;
    cdn.endpointName = "signed";
    cdn.priority = 1;
    cdn.url = "https://127.0.0.2/{path}?Expires={expires}&Signature={signature}";
    cdn.tokenAlgorithm = token_generation::TokenGenerationAlgorithm::AlibabaSha1;
    // The security token is stored percent-encoded; the signed text holds it decoded, as
    // "tok+en=".
    cdn.parameters = {{"security_token", "tok%2Ben%3D"}, {"secret_token", "s3cr3t-key"}};
    return cdn;
}

TEST(ChunkTokens, SignatureAndExpiryMatchAnIndependentComputation)
{
    // The extra 900 ms show that the expiry is cut to whole seconds: 1700000000.9 + 900 s gives
    // "1700000900", not a rounded-up 1700000901.
    test_support::ManualSystemClock clock(std::chrono::system_clock::time_point(1'700'000'000'900ms));
    AlibabaTokenGenerator generator(clock, "bucket-x");
    // Try several paths until the Base64 text has "+", "/" or "=" to encode.
    bool sawSpecial = false;
    for (const std::string path : {"ab/cd/abcdef", "12/34/1234", "ff/00/ff00aa", "00/11/0011", "9a/9b/9a9b9c"}) {
        const ChunkToken token = generator.generate(fundamentals::ProductId("1207"), path, chunkTokenCdn());
        EXPECT_EQ(token.params().at("expires"), "1700000900");
        const std::string text =
            "GET\n\n\n1700000900\n/bucket-x/content-system/v2/store/1207/" + path + "?security-token=tok+en=";
        const std::string expected = chunkTokenExpectedSignature("s3cr3t-key", text);
        EXPECT_EQ(token.params().at("signature"), expected);
        EXPECT_EQ(token.params().at("signature").find_first_of("+/="), std::string::npos);
        sawSpecial = sawSpecial || expected.find('%') != std::string::npos;
    }
    EXPECT_TRUE(sawSpecial);
}

TEST(ChunkTokens, ExpiresExactlyAtItsInstant)
{
    test_support::ManualSystemClock clock(std::chrono::system_clock::time_point(1'000'000'000s));
    const ChunkToken token =
        AlibabaTokenGenerator(clock, "b").generate(fundamentals::ProductId("1"), "ab/cd/abcd", chunkTokenCdn());
    EXPECT_EQ(token.expiresAt().time_since_epoch(), std::chrono::microseconds(1'000'000'900'000'000));
    // One microsecond short of the 900 s life the token still holds; at the instant itself it
    // counts as expired.
    clock.advance(900s - 1us);
    EXPECT_FALSE(token.isExpired());
    clock.advance(1us);
    EXPECT_TRUE(token.isExpired());
}

TEST(ChunkTokens, AlgorithmNamesAndMissingParameters)
{
    EXPECT_EQ(token_generation::toAlgorithm("alibaba_sha1"), token_generation::TokenGenerationAlgorithm::AlibabaSha1);
    for (const std::string text : {"ALIBABA_SHA1", "alibaba_sha1 ", "", "sha1"}) {
        EXPECT_THROW(token_generation::toAlgorithm(text), std::logic_error) << text;
    }
    test_support::ManualSystemClock clock;
    multi_cdn::CdnData plain = chunkTokenCdn();
    // A CDN without an algorithm needs no signature: the result is empty, not an error.
    plain.tokenAlgorithm = fundamentals::nullOpt;
    EXPECT_FALSE(token_generation::makeToken(fundamentals::ProductId("1"), "abcdef", plain, clock).hasValue());

    multi_cdn::CdnData missing = chunkTokenCdn();
    // An algorithm without its secret is an error, in contrast to the case above.
    missing.parameters.erase("secret_token");
    try {
        token_generation::makeToken(fundamentals::ProductId("1"), "abcdef", missing, clock);
        ADD_FAILURE() << "no error";
    } catch (const ServerProblemError& e) {
        EXPECT_EQ(e.message(), "Missing CDN parameter.");
        EXPECT_EQ(e.httpStatus(), 200);
    }
    EXPECT_TRUE(token_generation::makeToken(fundamentals::ProductId("1"), "abcdef", chunkTokenCdn(), clock).hasValue());
}

}  // namespace
}  // namespace tolvan::content_system::internals
