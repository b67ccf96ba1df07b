#pragma once

#include "content_system/internals/SecureUrlFetcher.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "content_system/internals/token_generation/ChunkToken.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::content_system::internals {
class CdnMetrics;
struct SubChunkDownloadContext;
}  // namespace tolvan::content_system::internals

namespace tolvan::content_system::internals::multi_cdn {

enum class LinkType : std::int32_t { OpenLink = 0, SecureLink = 1 };

// Turns one sub-chunk into the URL it is downloaded from: fetches each product's pool of CDNs
// once, draws a CDN by priority per sub-chunk, signs the URL when the CDN needs a token, and on
// retry draws among the CDNs that have not failed that sub-chunk yet. A CDN that failed too often
// leaves the pool. One mutex guards every operation, pool fetches included.
class FileChunksUrlMultiCdnProvider {
public:
    using UrlBuilder = std::function<std::string(const std::string& url, const std::string& chunkKey)>;

    FileChunksUrlMultiCdnProvider(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                                  const fundamentals::PauseSignal& pause, std::uint32_t defaultMaxFails,
                                  std::uint8_t fetchAttempts, LinkType linkType, UrlBuilder urlBuilder,
                                  const ChunkToken::Clock& systemClock, std::string root);
    ~FileChunksUrlMultiCdnProvider();

    std::string lookUpUrl(const fundamentals::ProductId& productId, std::uint8_t generation,
                          const std::string& chunkKey, const std::string& fileName, const std::string& range,
                          std::uint64_t buildId, SubChunkDownloadContext& context, CdnMetrics& metrics);
    std::string retryLookUpUrl(const fundamentals::ProductId& productId, std::uint8_t generation,
                               const std::string& chunkKey, const std::string& fileName, const std::string& range,
                               std::uint64_t buildId, SubChunkDownloadContext& context, CdnMetrics& metrics);
    // The sub-chunk's request failed at the CDN chosen for it. An answer or a refusal counts one
    // failure of the CDN; a failure without an answer counts one only when the request was sent
    // after the CDN's latest answer and begins a stall of it while another CDN answered since
    // (CdnStalls), and none while every CDN of the pool is down: then the network is, nor when it
    // is the sub-chunk's own failure, which counts towards its bound of tries instead. A CDN that
    // failed more often than its maximum leaves the pool.
    CdnFailureOutcome receivedError(const fundamentals::ProductId& productId, const std::string& chunkKey,
                                    const std::string& fileName, const std::string& range,
                                    const SubChunkDownloadContext& context,
                                    CdnFailureKind kind = CdnFailureKind::Answer);
    // The CDN chosen for the sub-chunk answered (with its bytes, `delivered`, or an error status):
    // it is not down.
    void receivedAnswer(const std::string& chunkKey, const std::string& range, bool delivered);
    // A whole chunk failed its verification. When one CDN served all its sub-chunks (`ranges`), that
    // CDN counts one failure and the chunk is drawn again, whole, from one of the other CDNs; when
    // several served it, none is blamed and it is drawn again whole from one CDN of the pool.
    void receivedChunkError(const fundamentals::ProductId& productId, const std::string& chunkKey,
                            const std::vector<std::string>& ranges, const SubChunkDownloadContext& context);
    void secureUrlExpired(const fundamentals::ProductId& productId);
    void setDefaultMaxRetriesCount(std::uint32_t count);

    std::uint32_t defaultMaxRetriesCount() const;

private:
    struct SubChunkRecord {
        CdnList candidates;
        CdnDataPtr chosen;
        // The request's number in CdnStalls.
        std::uint64_t request = 0;
    };

    bool fetchPool(const fundamentals::ProductId& productId, std::uint8_t generation, std::uint64_t buildId);
    // The product's pool, fetched when missing; ServerProblemError when there is none.
    std::map<fundamentals::ProductId, CdnList>::iterator ensurePool(const fundamentals::ProductId& productId,
                                                                    std::uint8_t generation, std::uint64_t buildId,
                                                                    const std::string& during);
    // The link; `chosen` is the CDN chosen for it (also when its link cannot be made), which the
    // caller registers in the metrics once the lock is let go.
    std::string lookUpLocked(const fundamentals::ProductId& productId, std::uint8_t generation,
                             const std::string& chunkKey, const std::string& fileName, const std::string& range,
                             std::uint64_t buildId, SubChunkDownloadContext& context, CdnDataPtr& chosen);
    // lookUpLocked under `guard`, which it lets go before the chosen CDN is registered in the metrics.
    std::string lookUpThenRegister(std::unique_lock<std::mutex>& guard, const fundamentals::ProductId& productId,
                                   std::uint8_t generation, const std::string& chunkKey, const std::string& fileName,
                                   const std::string& range, std::uint64_t buildId, SubChunkDownloadContext& context,
                                   CdnMetrics& metrics);
    std::string urlFor(const CdnDataPtr& cdn, const fundamentals::ProductId& productId, const std::string& chunkKey,
                       const std::string& fileName, SubChunkDownloadContext& context);
    void registerInMetrics(const CdnData& cdn, CdnMetrics& metrics) const;

    http::RequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    const fundamentals::PauseSignal& m_pause;
    SecureUrlFetcher m_fetcher;
    std::uint8_t m_fetchAttempts;
    mutable std::mutex m_mutex;
    std::map<fundamentals::ProductId, CdnList> m_pools;
    // Of each pool, the CDNs that left it for answers (an error status, a refusal), not for
    // stalls: asked again once every CDN left is down, as they may serve while the others stall.
    std::map<fundamentals::ProductId, CdnList> m_leftForAnswers;
    // By chunk and range. Hashed: one lookup or more for every request and every answer, among as
    // many records as the download has sub-chunks.
    std::unordered_map<std::string, SubChunkRecord> m_subChunks;
    MultiCdnRetryCounter m_failures;
    CdnStalls m_stalls;
    std::uint32_t m_defaultMaxFails;
    std::string m_root;
    LinkType m_linkType;
    UrlBuilder m_urlBuilder;
    const ChunkToken::Clock& m_systemClock;
};

}  // namespace tolvan::content_system::internals::multi_cdn
