#pragma once

#include "content_system/internals/PhysicalDownloadId.h"
#include "content_system/internals/multi_cdn/CdnData.h"
#include "content_system/internals/token_generation/ChunkToken.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvan::content_system::internals {

// Where an event of the multi-CDN log belongs: the whole download, a file, a chunk, a sub-chunk.
struct DownloadContext {
    std::uint32_t downloadId = 0;
    fundamentals::ProductId productId;
};

struct FileDownloadContext {
    std::shared_ptr<const DownloadContext> download;
    std::uint64_t sizeInBytes = 0;
    // Shared with the ids of the file's sub-chunks.
    SharedPath path;
    std::uint32_t chunks = 0;
};

// Also keeps the tokens made for the chunk, one per CDN endpoint, under its own mutex.
class ChunkDownloadContext {
public:
    using TokenGenerator = std::function<fundamentals::Optional<ChunkToken>()>;

    ChunkDownloadContext(std::shared_ptr<const FileDownloadContext> file, std::uint64_t sizeInBytes,
                         std::uint64_t chunkId, std::uint32_t subChunks);

    const std::shared_ptr<const FileDownloadContext>& file() const { return m_file; }
    std::uint64_t sizeInBytes() const { return m_sizeInBytes; }
    std::uint64_t chunkId() const { return m_chunkId; }
    std::uint32_t subChunks() const { return m_subChunks; }

    // The CDN's token while it is valid, else the generator's (kept when there is one).
    fundamentals::Optional<ChunkToken> makeToken(const multi_cdn::CdnDataPtr& cdn, const TokenGenerator& generate);
    void clearTokens();

private:
    std::shared_ptr<const FileDownloadContext> m_file;
    std::uint64_t m_sizeInBytes;
    std::uint64_t m_chunkId;
    std::uint32_t m_subChunks;
    using Tokens = std::map<multi_cdn::CdnDataPtr, ChunkToken, multi_cdn::CdnDataPtrLess>;

    std::mutex m_mutex;
    // Made with the first token: a download of many files has a context for every chunk, and most
    // chunks of a CDN that needs no token never hold one.
    std::unique_ptr<Tokens> m_tokens;
};

// A shared handle to the chunk plus the sub-chunk's own numbers; copied by value.
struct SubChunkDownloadContext {
    std::shared_ptr<ChunkDownloadContext> chunk;
    std::uint64_t sizeInBytes = 0;
    std::uint64_t subChunkId = 0;
};

// Writes the structured events from which the behaviour of the CDNs during a download can be
// reconstructed from the log ("MultiCDNEventLog: {", one field a line, on the channel "MultiCdn").
// One per process; usable from any thread.
class MultiCdnEventCollector {
public:
    using Fields = std::map<std::string, std::string>;

    static MultiCdnEventCollector& instance();

    std::shared_ptr<const DownloadContext> downloadStarted(const fundamentals::ProductId& productId);
    void downloadFinished(const DownloadContext& context);
    void downloadFailed(const DownloadContext& context, const std::string& reason);
    std::shared_ptr<const FileDownloadContext> fileDownloadPlanned(std::shared_ptr<const DownloadContext> context,
                                                                   const std::string& path, std::uint64_t sizeInBytes,
                                                                   std::uint32_t chunks);
    void fileDownloadFinished(const FileDownloadContext& context);
    void fileDownloadFailed(const FileDownloadContext& context, std::uint64_t downloadedSize,
                            const std::string& reason);
    std::shared_ptr<ChunkDownloadContext> chunkDownloadPlanned(std::shared_ptr<const FileDownloadContext> context,
                                                               std::uint64_t sizeInBytes, std::uint64_t chunkId,
                                                               std::uint32_t subChunks);
    void chunkDownloadFinished(const ChunkDownloadContext& context);
    void chunkDownloadFailed(const ChunkDownloadContext& context, std::uint64_t downloadedBytes,
                             const std::string& reason);
    void chunkRetried(const ChunkDownloadContext& context);
    void chunkDownloadSkipped(const ChunkDownloadContext& context);
    SubChunkDownloadContext subChunkDownloadStarted(std::shared_ptr<ChunkDownloadContext> context,
                                                    std::uint64_t sizeInBytes, std::uint64_t subChunkId);
    void subChunkDownloadFinished(const SubChunkDownloadContext& context);
    void subChunkDownloadFailed(const SubChunkDownloadContext& context, std::uint64_t downloadedBytes,
                                const std::string& reason);
    void subChunkDownloadSkipped(const SubChunkDownloadContext& context);
    void subChunkCdnChosen(const SubChunkDownloadContext& context, const std::string& endpointName);
    void cdnRemoved(const SubChunkDownloadContext& context, const std::string& endpointName, const std::string& reason);
    void subChunkRetried(const SubChunkDownloadContext& context);

    // Chunk-level events of other writers (the token cache of a chunk).
    void chunkEvent(const ChunkDownloadContext& context, const std::string& type, Fields fields);

    // The log text of an event with these fields.
    static std::string eventText(const Fields& fields);

private:
    void write(const std::string& type, Fields fields, const DownloadContext& context);
    void write(const std::string& type, Fields fields, const FileDownloadContext& context);
    void write(const std::string& type, Fields fields, const ChunkDownloadContext& context);
    void write(const std::string& type, Fields fields, const SubChunkDownloadContext& context);

    std::mutex m_mutex;
    std::uint32_t m_nextDownloadId = 0;
};

}  // namespace tolvan::content_system::internals
