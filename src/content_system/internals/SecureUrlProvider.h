#pragma once

#include "content_system/internals/multi_cdn/FileChunksUrlMultiCdnProvider.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::content_system_base {
class FileChunk;
class ProductContentFile;
}  // namespace tolvan::content_system_base

namespace tolvan::content_system::internals {

// What the downloader asks for the URL of a sub-chunk: routes every question to the chunk URL
// provider of the file's generation and kind of link. Extras carry their own URLs.
class SecureUrlProvider {
public:
    SecureUrlProvider(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                      const fundamentals::PauseSignal& pause, const ChunkToken::Clock& systemClock);
    ~SecureUrlProvider();

    std::string lookUpUrl(const fundamentals::ProductId& productId, bool isDependency, std::uint64_t buildId,
                          const content_system_base::ProductContentFile& file,
                          const content_system_base::FileChunk& chunk, std::uint8_t generation,
                          const std::string& range, SubChunkDownloadContext& context, CdnMetrics& metrics);
    std::string retryLookUpUrl(const fundamentals::ProductId& productId, bool isDependency, std::uint64_t buildId,
                               const content_system_base::ProductContentFile& file,
                               const content_system_base::FileChunk& chunk, std::uint8_t generation,
                               const std::string& range, SubChunkDownloadContext& context, CdnMetrics& metrics);
    void secureUrlExpired(std::uint8_t generation, const content_system_base::ProductContentFile& file,
                          const fundamentals::ProductId& productId, const std::string& range);
    multi_cdn::CdnFailureOutcome receivedError(const fundamentals::ProductId& productId,
                                               const content_system_base::ProductContentFile& file,
                                               const content_system_base::FileChunk& chunk, std::uint8_t generation,
                                               const std::string& range, const SubChunkDownloadContext& context,
                                               multi_cdn::CdnFailureKind kind = multi_cdn::CdnFailureKind::Answer);
    // The CDN of the sub-chunk's request answered, `delivered` when with the sub-chunk's bytes.
    void receivedAnswer(const content_system_base::ProductContentFile& file,
                        const content_system_base::FileChunk& chunk, std::uint8_t generation, const std::string& range,
                        bool delivered);
    // A verified chunk that failed: each CDN that served its sub-chunks (`ranges`) is blamed once.
    void receivedChunkError(const fundamentals::ProductId& productId,
                            const content_system_base::ProductContentFile& file,
                            const content_system_base::FileChunk& chunk, std::uint8_t generation,
                            const std::vector<std::string>& ranges, const SubChunkDownloadContext& context);
    // The product and diff-patch providers take the larger of the count and 200.
    void setMaxRetriesCount(std::uint32_t count);

    multi_cdn::FileChunksUrlMultiCdnProvider& provider(std::size_t slot) { return *m_providers.at(slot); }

private:
    std::string route(bool retry, const fundamentals::ProductId& productId, bool isDependency, std::uint64_t buildId,
                      const content_system_base::ProductContentFile& file, const content_system_base::FileChunk& chunk,
                      std::uint8_t generation, const std::string& range, SubChunkDownloadContext& context,
                      CdnMetrics& metrics);
    multi_cdn::FileChunksUrlMultiCdnProvider& productProvider(std::uint8_t generation,
                                                              const content_system_base::ProductContentFile& file);

    // Slots: 0 gen-1 open link, 1 gen-1 secure link, 2 gen-2 open link, 3 gen-2 secure link,
    // 4 gen-2 diff patches.
    std::array<std::unique_ptr<multi_cdn::FileChunksUrlMultiCdnProvider>, 5> m_providers;
};

}  // namespace tolvan::content_system::internals
