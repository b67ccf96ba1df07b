#pragma once

#include "content_system/internals/MultiCdnEventCollector.h"
#include "content_system/internals/downloader/PermanentDownloadFailureType.h"
#include "fundamentals/ProductId.h"
#include "http/HttpRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvan::content_system_base {
class FileChunk;
class ProductContentFile;
}  // namespace tolvan::content_system_base

namespace tolvan::content_system::internals {
class CdnMetrics;
class SecureUrlProvider;
}  // namespace tolvan::content_system::internals

// The request of one sub-chunk, built with its byte range but pointed at a host that never
// resolves; its URL is chosen by its filler just before the HTTP layer sends it.
namespace tolvan::content_system::internals::downloader {

// Fills one sub-chunk request from the secure-URL provider: a first look-up, or a retry after a
// failed attempt. The file and chunk must outlive the request.
class DownloadRequestFactory {
public:
    DownloadRequestFactory(std::weak_ptr<SecureUrlProvider> provider, fundamentals::ProductId productId,
                           std::uint8_t generation, const content_system_base::ProductContentFile& file,
                           const content_system_base::FileChunk& chunk, std::uint64_t buildId,
                           PermanentDownloadFailureType failure);

    http::HttpRequest::FillResult fillRequest(http::HttpRequest& request, SubChunkDownloadContext& context,
                                              CdnMetrics& metrics) const;

private:
    std::weak_ptr<SecureUrlProvider> m_provider;
    fundamentals::ProductId m_productId;
    std::uint8_t m_generation;
    const content_system_base::ProductContentFile& m_file;
    const content_system_base::FileChunk& m_chunk;
    std::uint64_t m_buildId;
    PermanentDownloadFailureType m_failure;
};

// The "Range" header's value (any case of the name), or empty text.
std::string requestRange(const http::HttpRequest& request);
// The Range header's value of the bytes from `offset` on (none for a request of the whole object,
// offset and size 0), as a request made of them carries it.
std::string rangeHeaderValue(std::uint64_t offset, std::uint64_t size);

// GameDownload, unauthenticated, priority Medium, identity encoding, no ETag cache; "Range" for
// offset..offset+size-1 unless both are 0.
http::HttpRequest createEmptyFetchFilePartRequest(std::uint64_t offset, std::uint64_t size);

using ChosenHostCallback = std::function<void(const std::string& host)>;

// The same request with its filler: the host callback hears the host the request has after each
// fill (the placeholder when the fill failed).
http::HttpRequest createEmptyFetchFilePartRequest(std::weak_ptr<SecureUrlProvider> provider,
                                                  const fundamentals::ProductId& productId, std::uint8_t generation,
                                                  const content_system_base::ProductContentFile& file,
                                                  const content_system_base::FileChunk& chunk, std::uint64_t buildId,
                                                  PermanentDownloadFailureType failure, std::uint64_t offset,
                                                  std::uint64_t size, const SubChunkDownloadContext& context,
                                                  ChosenHostCallback hostCallback, CdnMetrics& metrics);

}  // namespace tolvan::content_system::internals::downloader
