#include "content_system/internals/SecureUrlProvider.h"

#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "http/ServiceEndpoint.h"

#include <algorithm>

namespace tolvan::content_system::internals {
namespace {

constexpr std::uint32_t secureUrlProviderDefaultRetries = 200;
constexpr std::uint8_t secureUrlProviderFetchAttempts = 20;

}  // namespace

SecureUrlProvider::SecureUrlProvider(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                                     const fundamentals::PauseSignal& pause, const ChunkToken::Clock& systemClock)
{
    using multi_cdn::FileChunksUrlMultiCdnProvider;
    using multi_cdn::LinkType;
    const auto make = [&](LinkType type, FileChunksUrlMultiCdnProvider::UrlBuilder builder, std::string root) {
        return std::make_unique<FileChunksUrlMultiCdnProvider>(sender, abort, pause, secureUrlProviderDefaultRetries,
                                                               secureUrlProviderFetchAttempts, type, std::move(builder),
                                                               systemClock, std::move(root));
    };
    m_providers[0] = make(LinkType::OpenLink, multi_cdn::createUrlV1, "");
    m_providers[1] = make(LinkType::SecureLink, multi_cdn::createUrlV1, "");
    m_providers[2] = make(LinkType::OpenLink, multi_cdn::createUrlV2, "");
    m_providers[3] = make(LinkType::SecureLink, multi_cdn::createUrlV2, "");
    m_providers[4] = make(LinkType::SecureLink, multi_cdn::createUrlV2, "/patches/store");
}

SecureUrlProvider::~SecureUrlProvider()
{
    for (auto provider = m_providers.rbegin(); provider != m_providers.rend(); ++provider) {
        provider->reset();
    }
}

std::string SecureUrlProvider::route(bool retry, const fundamentals::ProductId& productId, bool isDependency,
                                     std::uint64_t buildId, const content_system_base::ProductContentFile& file,
                                     const content_system_base::FileChunk& chunk, std::uint8_t generation,
                                     const std::string& range, SubChunkDownloadContext& context, CdnMetrics& metrics)
{
    if (!requiresSecureUrl(file)) {
        if (!retry) {
            const std::string host = http::explodeUrl(chunk.downloadUrl()).endpoint.host;
            metrics.addCdnIfMissing(host, 0, 0, {generation});
        }
        return chunk.downloadUrl();
    }
    multi_cdn::FileChunksUrlMultiCdnProvider* provider = nullptr;
    fundamentals::ProductId askedFor = productId;
    std::string chunkKey;
    if (generation == 1) {
        chunkKey = chunk.downloadUrl();
        if (isDependency) {
            std::string path;
            multi_cdn::tokenizeV1Url(chunk.downloadUrl(), askedFor, path);
            provider = m_providers[0].get();
        } else {
            provider = m_providers[1].get();
        }
    } else {
        chunkKey = chunk.compressedHash();
        provider = shouldUseDiffPatchProvider(file) ? m_providers[4].get()
                   : isDependency                   ? m_providers[2].get()
                                                    : m_providers[3].get();
    }
    if (retry) {
        return provider->retryLookUpUrl(askedFor, generation, chunkKey, file.installPathFileName(), range, buildId,
                                        context, metrics);
    }
    return provider->lookUpUrl(askedFor, generation, chunkKey, file.installPathFileName(), range, buildId, context,
                               metrics);
}

std::string SecureUrlProvider::lookUpUrl(const fundamentals::ProductId& productId, bool isDependency,
                                         std::uint64_t buildId, const content_system_base::ProductContentFile& file,
                                         const content_system_base::FileChunk& chunk, std::uint8_t generation,
                                         const std::string& range, SubChunkDownloadContext& context,
                                         CdnMetrics& metrics)
{
    return route(false, productId, isDependency, buildId, file, chunk, generation, range, context, metrics);
}

std::string SecureUrlProvider::retryLookUpUrl(const fundamentals::ProductId& productId, bool isDependency,
                                              std::uint64_t buildId,
                                              const content_system_base::ProductContentFile& file,
                                              const content_system_base::FileChunk& chunk, std::uint8_t generation,
                                              const std::string& range, SubChunkDownloadContext& context,
                                              CdnMetrics& metrics)
{
    return route(true, productId, isDependency, buildId, file, chunk, generation, range, context, metrics);
}

multi_cdn::FileChunksUrlMultiCdnProvider&
SecureUrlProvider::productProvider(std::uint8_t generation, const content_system_base::ProductContentFile& file)
{
    if (shouldUseDiffPatchProvider(file)) {
        return *m_providers[4];
    }
    return generation == 1 ? *m_providers[1] : *m_providers[3];
}

void SecureUrlProvider::secureUrlExpired(std::uint8_t generation, const content_system_base::ProductContentFile& file,
                                         const fundamentals::ProductId& productId, const std::string&)
{
    productProvider(generation, file).secureUrlExpired(productId);
}

multi_cdn::CdnFailureOutcome SecureUrlProvider::receivedError(const fundamentals::ProductId& productId,
                                                              const content_system_base::ProductContentFile& file,
                                                              const content_system_base::FileChunk& chunk,
                                                              std::uint8_t generation, const std::string& range,
                                                              const SubChunkDownloadContext& context,
                                                              multi_cdn::CdnFailureKind kind)
{
    // The failure is counted under the key its look-up used, so first-generation chunks (keyed by
    // their download path) are counted too.
    const std::string& chunkKey = generation == 1 ? chunk.downloadUrl() : chunk.compressedHash();
    return productProvider(generation, file)
        .receivedError(productId, chunkKey, file.installPathFileName(), range, context, kind);
}

void SecureUrlProvider::receivedAnswer(const content_system_base::ProductContentFile& file,
                                       const content_system_base::FileChunk& chunk, std::uint8_t generation,
                                       const std::string& range, bool delivered)
{
    const std::string& chunkKey = generation == 1 ? chunk.downloadUrl() : chunk.compressedHash();
    productProvider(generation, file).receivedAnswer(chunkKey, range, delivered);
}

void SecureUrlProvider::receivedChunkError(const fundamentals::ProductId& productId,
                                           const content_system_base::ProductContentFile& file,
                                           const content_system_base::FileChunk& chunk, std::uint8_t generation,
                                           const std::vector<std::string>& ranges,
                                           const SubChunkDownloadContext& context)
{
    const std::string& chunkKey = generation == 1 ? chunk.downloadUrl() : chunk.compressedHash();
    productProvider(generation, file).receivedChunkError(productId, chunkKey, ranges, context);
}

void SecureUrlProvider::setMaxRetriesCount(std::uint32_t count)
{
    const std::uint32_t used = std::max(count, secureUrlProviderDefaultRetries);
    for (const std::size_t slot : {std::size_t(1), std::size_t(3), std::size_t(4)}) {
        m_providers[slot]->setDefaultMaxRetriesCount(used);
    }
}

}  // namespace tolvan::content_system::internals
