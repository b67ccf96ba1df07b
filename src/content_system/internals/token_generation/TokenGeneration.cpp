/*
 * Signs chunk URLs for CDNs that ask for it. The entry point turns the chunk key into its
 * hash-derived path and hands it to a generator, which reads the secrets from the CDN's
 * parameters, signs a text holding expiry, bucket, product and path, and returns the signature
 * with its expiry. Failures inside the generator leave it as ServerProblemError, whatever raised
 * them. No token is kept between calls.
 */
#include "content_system/internals/token_generation/TokenGeneration.h"

#include "content_system/ServerProblemError.h"
#include "content_system/internals/HashDerivedUri.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "fundamentals/StringAlgorithms.h"
#include "http/RequestHeaders.h"
#include "preferences/ConfigurationProvider.h"

#include <Poco/URI.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace tolvan::content_system::internals {
namespace {

constexpr std::chrono::seconds tokenLifetime{900};
constexpr int tokenGenerationStatus = 200;

// Throws std::out_of_range for a name the CDN lacks; the generator depends on that to report a
// missing parameter.
const std::string& tokenParameter(const multi_cdn::CdnData& cdn, const std::string& name)
{
    return cdn.parameters.at(name);
}

// The result is the raw digest, 20 bytes for SHA-1, not hexadecimal text. It may contain zero
// bytes, so the string is built with an explicit length.
std::string tokenHmacSha1(const std::string& key, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
             text.size(), digest, &length) == nullptr) {
        throw std::runtime_error("HMAC-SHA1 failed");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

AlibabaTokenGenerator::AlibabaTokenGenerator(const ChunkToken::Clock& clock, std::string bucketName)
    : m_clock(clock), m_bucketName(std::move(bucketName))
{
}

ChunkToken AlibabaTokenGenerator::generate(const fundamentals::ProductId& productId, const std::string& chunkPath,
                                           const multi_cdn::CdnData& cdn)
{
    try {
        const ChunkToken::TimePoint expiry =
            std::chrono::time_point_cast<std::chrono::microseconds>(m_clock.now()) + tokenLifetime;
        // The same whole-second text goes into the signed text and into the "expires" parameter,
        // as the two must agree. A clock at 1000.7 s gives the expiry 1900.7 s and the text
        // "1900".
        const std::string expiration =
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count());
        std::string securityToken;
        std::string secret;
        try {
            // The security token is percent-decoded before it is signed, so "%2B" enters the text
            // as "+". The secret is used as it stands.
            Poco::URI::decode(tokenParameter(cdn, "security_token"), securityToken);
            secret = tokenParameter(cdn, "secret_token");
        } catch (const std::out_of_range& e) {
            throw ServerProblemError("Missing CDN parameter.", tokenGenerationStatus, e);
        }
        const std::string toSign =
            fmt::format("GET\n\n\n{expiration_timestamp}\n/{bucket_name}/content-system/v2/store/{productId}/"
                        "{chunk_path_hash}?security-token={security_token}",
                        fmt::arg("expiration_timestamp", expiration), fmt::arg("bucket_name", m_bucketName),
                        fmt::arg("productId", productId.str()), fmt::arg("chunk_path_hash", chunkPath),
                        fmt::arg("security_token", securityToken));
        // Base64 can contain "+", "/" and "=", which have meanings of their own in a URL, so the
        // signature is encoded as a query value.
        const std::string signature =
            http::encodeQueryValue(fundamentals::string_algorithms::toBase64(tokenHmacSha1(secret, toSign)));
        // The token keeps a pointer to the clock, which must therefore outlive it.
        return ChunkToken({{"signature", signature}, {"expires", expiration}}, expiry, m_clock);
    } catch (const ServerProblemError&) {
        // Passed on as it is, so that "Missing CDN parameter." is not replaced by the general
        // message below.
        throw;
    } catch (const std::exception& e) {
        // Reached, for example, when the security token holds a malformed percent escape or the
        // HMAC fails.
        throw ServerProblemError("Unexpected error during token generation.", tokenGenerationStatus, e);
    }
}

namespace token_generation {

TokenGenerationAlgorithm toAlgorithm(const std::string& text)
{
    if (text == alibabaSha1AlgorithmName) {
        return TokenGenerationAlgorithm::AlibabaSha1;
    }
    throw std::logic_error("Unrecognized TokenGenerationAlgorithm value: " + text);
}

fundamentals::Optional<ChunkToken> makeToken(const fundamentals::ProductId& productId, const std::string& chunkKey,
                                             const multi_cdn::CdnData& cdn, const ChunkToken::Clock& clock)
{
    if (!cdn.tokenAlgorithm) {
        return fundamentals::nullOpt;
    }
    // An enum with a fixed underlying type can hold numbers without a name, so the value is
    // checked and reported as a number.
    if (*cdn.tokenAlgorithm != TokenGenerationAlgorithm::AlibabaSha1) {
        throw ServerProblemError(fmt::format("Requested token generator for unknown algorithm: '{}'.",
                                             static_cast<int>(*cdn.tokenAlgorithm)),
                                 tokenGenerationStatus);
    }
    // The generator may end with this call: the token refers to the caller's clock, not to the
    // generator.
    AlibabaTokenGenerator generator(clock, preferences::ConfigurationProvider::instance().contentStorageBucket());
    return generator.generate(productId, createHashDerivedUri(chunkKey), cdn);
}

}  // namespace token_generation
}  // namespace tolvan::content_system::internals
