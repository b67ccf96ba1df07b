#pragma once

#include "content_system/internals/token_generation/ChunkToken.h"
#include "content_system/internals/token_generation/TokenGenerationAlgorithm.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <string>

namespace tolvan::content_system::internals {

namespace multi_cdn {
struct CdnData;
}

// Makes the token of one chunk for one CDN.
class ChunkTokenGenerator {
public:
    virtual ~ChunkTokenGenerator() = default;
    virtual ChunkToken generate(const fundamentals::ProductId& productId, const std::string& chunkPath,
                                const multi_cdn::CdnData& cdn) = 0;
};

// Signs object-storage URLs with HMAC-SHA1 of the request's description, keyed by the CDN's
// "secret_token" and carrying its "security_token"; valid for 900 seconds.
class AlibabaTokenGenerator : public ChunkTokenGenerator {
public:
    AlibabaTokenGenerator(const ChunkToken::Clock& clock, std::string bucketName);

    ChunkToken generate(const fundamentals::ProductId& productId, const std::string& chunkPath,
                        const multi_cdn::CdnData& cdn) override;

private:
    const ChunkToken::Clock& m_clock;
    std::string m_bucketName;
};

namespace token_generation {

// The algorithm of exactly that name; std::logic_error for any other text.
TokenGenerationAlgorithm toAlgorithm(const std::string& text);

// The chunk's token for the CDN; empty when the CDN needs none. The chunk key becomes its
// hash-derived path; the bucket comes from the configuration.
fundamentals::Optional<ChunkToken> makeToken(const fundamentals::ProductId& productId, const std::string& chunkKey,
                                             const multi_cdn::CdnData& cdn, const ChunkToken::Clock& clock);

}  // namespace token_generation
}  // namespace tolvan::content_system::internals
