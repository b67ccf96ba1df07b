#include "content_system/internals/MultiCdnEventCollector.h"

#include "fundamentals/Singleton.h"
#include "fundamentals/SingletonInstance.h"
#include "service_library/Logger.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace tolvan::content_system::internals {
namespace {

constexpr std::string_view multiCdnEventChannel = "MultiCdn";

void multiCdnEventAdd(MultiCdnEventCollector::Fields& fields, const std::string& key, std::string value)
{
    fields.emplace(key, std::move(value));
}

}  // namespace

ChunkDownloadContext::ChunkDownloadContext(std::shared_ptr<const FileDownloadContext> file, std::uint64_t sizeInBytes,
                                           std::uint64_t chunkId, std::uint32_t subChunks)
    : m_file(std::move(file)), m_sizeInBytes(sizeInBytes), m_chunkId(chunkId), m_subChunks(subChunks)
{
}

fundamentals::Optional<ChunkToken> ChunkDownloadContext::makeToken(const multi_cdn::CdnDataPtr& cdn,
                                                                   const TokenGenerator& generate)
{
    const std::lock_guard guard(m_mutex);
    MultiCdnEventCollector& events = MultiCdnEventCollector::instance();
    const MultiCdnEventCollector::Fields fields = {{"cdnName", cdn->endpointName}};
    const auto found = m_tokens ? m_tokens->find(cdn) : Tokens::iterator();
    if (m_tokens && found != m_tokens->end()) {
        if (!found->second.isExpired()) {
            events.chunkEvent(*this, "chunkTokenReused", fields);
            return found->second;
        }
        events.chunkEvent(*this, "chunkTokenExpired", fields);
        m_tokens->erase(found);
    } else {
        events.chunkEvent(*this, "chunkTokenNotPresent", fields);
    }
    fundamentals::Optional<ChunkToken> token = generate();
    if (token) {
        if (!m_tokens) {
            m_tokens = std::make_unique<Tokens>();
        }
        m_tokens->emplace(cdn, *token);
        events.chunkEvent(*this, "chunkTokenGenerated", fields);
    }
    return token;
}

void ChunkDownloadContext::clearTokens()
{
    const std::lock_guard guard(m_mutex);
    m_tokens.reset();
    MultiCdnEventCollector::instance().chunkEvent(*this, "chunkTokensCleared", {});
}

MultiCdnEventCollector& MultiCdnEventCollector::instance()
{
    return fundamentals::Singleton<MultiCdnEventCollector, std::mutex>::Instance();
}

std::shared_ptr<const DownloadContext> MultiCdnEventCollector::downloadStarted(const fundamentals::ProductId& productId)
{
    auto context = std::make_shared<DownloadContext>();
    {
        const std::lock_guard guard(m_mutex);
        context->downloadId = m_nextDownloadId++;
    }
    context->productId = productId;
    write("downloadStarted", {}, *context);
    return context;
}

void MultiCdnEventCollector::downloadFinished(const DownloadContext& context)
{
    write("downloadFinished", {}, context);
}

void MultiCdnEventCollector::downloadFailed(const DownloadContext& context, const std::string& reason)
{
    write("downloadFailed", {{"reason", reason}}, context);
}

std::shared_ptr<const FileDownloadContext>
MultiCdnEventCollector::fileDownloadPlanned(std::shared_ptr<const DownloadContext> context, const std::string& path,
                                            std::uint64_t sizeInBytes, std::uint32_t chunks)
{
    auto file =
        std::make_shared<FileDownloadContext>(FileDownloadContext{std::move(context), sizeInBytes, path, chunks});
    write("fileDownloadPlanned", {}, *file);
    return file;
}

void MultiCdnEventCollector::fileDownloadFinished(const FileDownloadContext& context)
{
    write("fileDownloadFinished", {}, context);
}

void MultiCdnEventCollector::fileDownloadFailed(const FileDownloadContext& context, std::uint64_t downloadedSize,
                                                const std::string& reason)
{
    write("fileDownloadFailed", {{"downloadedSize", std::to_string(downloadedSize)}, {"failReason", reason}}, context);
}

std::shared_ptr<ChunkDownloadContext>
MultiCdnEventCollector::chunkDownloadPlanned(std::shared_ptr<const FileDownloadContext> context,
                                             std::uint64_t sizeInBytes, std::uint64_t chunkId, std::uint32_t subChunks)
{
    auto chunk = std::make_shared<ChunkDownloadContext>(std::move(context), sizeInBytes, chunkId, subChunks);
    write("chunkDownloadPlanned", {}, *chunk);
    return chunk;
}

void MultiCdnEventCollector::chunkDownloadFinished(const ChunkDownloadContext& context)
{
    write("chunkDownloadFinished", {}, context);
}

void MultiCdnEventCollector::chunkDownloadFailed(const ChunkDownloadContext& context, std::uint64_t downloadedBytes,
                                                 const std::string& reason)
{
    write("chunkDownloadFailed", {{"downloadedBytes", std::to_string(downloadedBytes)}, {"reason", reason}}, context);
}

void MultiCdnEventCollector::chunkRetried(const ChunkDownloadContext& context)
{
    write("chunkRetried", {}, context);
}

void MultiCdnEventCollector::chunkDownloadSkipped(const ChunkDownloadContext& context)
{
    // Only the download's fields: a skipped chunk is not looked at further.
    write("chunkDownloadSkipped", {}, *context.file()->download);
}

SubChunkDownloadContext MultiCdnEventCollector::subChunkDownloadStarted(std::shared_ptr<ChunkDownloadContext> context,
                                                                        std::uint64_t sizeInBytes,
                                                                        std::uint64_t subChunkId)
{
    SubChunkDownloadContext subChunk{std::move(context), sizeInBytes, subChunkId};
    write("subChunkDownloadStarted", {}, subChunk);
    return subChunk;
}

void MultiCdnEventCollector::subChunkDownloadFinished(const SubChunkDownloadContext& context)
{
    write("subChunkDownloadFinished", {}, context);
}

void MultiCdnEventCollector::subChunkDownloadFailed(const SubChunkDownloadContext& context,
                                                    std::uint64_t downloadedBytes, const std::string& reason)
{
    write("subChunkDownloadFailed", {{"downloadedBytes", std::to_string(downloadedBytes)}, {"reason", reason}},
          context);
}

void MultiCdnEventCollector::subChunkDownloadSkipped(const SubChunkDownloadContext& context)
{
    write("subChunkDownloadSkipped", {}, context);
}

void MultiCdnEventCollector::subChunkCdnChosen(const SubChunkDownloadContext& context, const std::string& endpointName)
{
    write("subChunkCdnChoosen", {{"cdn", endpointName}}, context);
}

void MultiCdnEventCollector::cdnRemoved(const SubChunkDownloadContext& context, const std::string& endpointName,
                                        const std::string& reason)
{
    write("cdnRemoved", {{"cdnId", endpointName}, {"failReason", reason}}, context);
}

void MultiCdnEventCollector::subChunkRetried(const SubChunkDownloadContext& context)
{
    write("subChunkRetried", {}, context);
}

void MultiCdnEventCollector::chunkEvent(const ChunkDownloadContext& context, const std::string& type, Fields fields)
{
    write(type, std::move(fields), context);
}

std::string MultiCdnEventCollector::eventText(const Fields& fields)
{
    // The event's own lines stay; its values (a CDN's reason, a file path) are escaped, so that
    // none can end its line.
    std::string text = "MultiCDNEventLog: {\n";
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first) {
            text += ",\n";
        }
        first = false;
        text += "\t\"" + service_library::log_values::escapedLogText(key) + "\" : \"" +
                service_library::log_values::escapedLogText(value) + "\"";
    }
    return text + "}\n";
}

// Each level adds its fields and hands the event to the level above it. Only a channel that is
// read gets an event: the fields are not even made otherwise, since a download of many files
// reports several events for each of them from its loop and its workers.
void MultiCdnEventCollector::write(const std::string& type, Fields fields, const SubChunkDownloadContext& context)
{
    if (!service_library::Logger::IsChannelEnabled(multiCdnEventChannel)) {
        return;
    }
    multiCdnEventAdd(fields, "subChunk.sizeInBytes", std::to_string(context.sizeInBytes));
    multiCdnEventAdd(fields, "subChunk.id", std::to_string(context.subChunkId));
    write(type, std::move(fields), *context.chunk);
}

void MultiCdnEventCollector::write(const std::string& type, Fields fields, const ChunkDownloadContext& context)
{
    if (!service_library::Logger::IsChannelEnabled(multiCdnEventChannel)) {
        return;
    }
    multiCdnEventAdd(fields, "chunk.sizeInBytes", std::to_string(context.sizeInBytes()));
    multiCdnEventAdd(fields, "chunk.id", std::to_string(context.chunkId()));
    multiCdnEventAdd(fields, "chunk.subchunks", std::to_string(context.subChunks()));
    write(type, std::move(fields), *context.file());
}

void MultiCdnEventCollector::write(const std::string& type, Fields fields, const FileDownloadContext& context)
{
    if (!service_library::Logger::IsChannelEnabled(multiCdnEventChannel)) {
        return;
    }
    multiCdnEventAdd(fields, "file.sizeInBytes", std::to_string(context.sizeInBytes));
    multiCdnEventAdd(fields, "file.path", context.path.str());
    multiCdnEventAdd(fields, "file.chunks", std::to_string(context.chunks));
    write(type, std::move(fields), *context.download);
}

void MultiCdnEventCollector::write(const std::string& type, Fields fields, const DownloadContext& context)
{
    if (!service_library::Logger::IsChannelEnabled(multiCdnEventChannel)) {
        return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    multiCdnEventAdd(fields, "timestamp",
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    multiCdnEventAdd(fields, "downloadId", std::to_string(context.downloadId));
    multiCdnEventAdd(fields, "eventType", type);
    multiCdnEventAdd(fields, "productId", context.productId.str());
    std::ostringstream thread;
    thread << std::hex << std::showbase << std::this_thread::get_id();
    multiCdnEventAdd(fields, "threadId", thread.str());
    // The text is the whole format of its line (its values escaped already, its line breaks the
    // event's own), with its braces doubled so that it holds no replacement field.
    std::string format;
    for (const char character : eventText(fields)) {
        format += character;
        if (character == '{' || character == '}') {
            format += character;
        }
    }
    service_library::Logger::ChannelInfo(multiCdnEventChannel, fmt::runtime(format));
}

}  // namespace tolvan::content_system::internals

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::content_system::internals::MultiCdnEventCollector, std::mutex>;
