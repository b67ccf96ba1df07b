// Verification of chunks: sub-chunks gathered into chunks, inflated and hashed on the verifier,
// failed chunks counted and fetched again, verified chunks recorded in the state files.
#include "content_system/internals/downloader/FileDownloader.h"

#include "compression/Compression.h"
#include "compression/FailedDecompressionError.h"
#include "content_system/ContentPaths.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/FastFileFilter.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/FileChunk.h"
#include "content_system_base/ProductContentFile.h"
#include "error_handling/TracedError.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ScopeExecutor.h"
#include "fundamentals/ScopeTimer.h"
#include "hashing/Hashing.h"
#include "service_library/Logger.h"

#include <QByteArray>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <cerrno>
#include <cstring>

namespace tolvan::content_system::internals {

namespace {

using content_system_base::DiskAccessError;
using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using downloader::PermanentDownloadFailureType;
using fundamentals::ProductId;
using service_library::Logger;

}  // namespace

// Stages.

double FileDownloader::secondsOfRun() const
{
    // Taken from the steady clock, so setting the system time during a run does not distort it.
    return std::chrono::duration<double>(FileDownloaderStages::Clock::now() - m_runStart).count();
}

// Times one state write by its own lifetime: it is created just before the call into the
// persistence and books the result when it goes out of scope. The totals it adds to are plain
// fields, so it must live on the run's thread.
FileDownloader::StateWriteTimer::StateWriteTimer(FileDownloader& downloader)
    : m_downloader(downloader), m_start(FileDownloaderStages::Clock::now())
{
}

FileDownloader::StateWriteTimer::~StateWriteTimer()
{
    FileDownloaderStages& stages = *m_downloader.m_stages;
    // Runs during unwinding too, so a write that throws is still counted and timed.
    ++stages.stateWrites;
    stages.stateWriteSeconds += std::chrono::duration<double>(FileDownloaderStages::Clock::now() - m_start).count();
}

// Chunks.

void FileDownloader::addSubChunkToChunksAwaitingCompletion(const SubChunk& subChunk)
{
    // The bytes count as downloaded on arrival, before their chunk is whole or verified; a chunk
    // that fails later is reported through failedDownload.
    m_progress.successfulDownload(subChunk.context.sizeInBytes);
    if (!m_chunksAwaitingCompletion.insert(subChunk).second) {
        throw std::logic_error("Duplicate SubChunk");
    }
}

// Finds whole chunks in one walk over the ordered set. Sub-chunks of one chunk must lie next to
// each other there, so a group is a run of entries with the same product, file name and offset. A
// chunk of 3 sub-chunks with 2 present stays in the set until a later call finds the third.
void FileDownloader::checkChunksAwaitingCompletion(CdnMetrics& metrics)
{
    const fundamentals::ScopeTimer timer("FileDownloader::checkChunksAwaitingCompletion");
    // Whole chunks are gathered here and handed on after the walk, so nothing the handling does
    // can disturb the iterators.
    std::vector<SubChunks> complete;
    auto group = m_chunksAwaitingCompletion.begin();
    while (group != m_chunksAwaitingCompletion.end()) {
        const SubChunk& first = *group;
        auto end = group;
        std::uint32_t count = 0;
        while (end != m_chunksAwaitingCompletion.end() && end->productId == first.productId &&
               end->file.installPathFileName() == first.file.installPathFileName() &&
               end->chunk.offsetInInstallLocation() == first.chunk.offsetInInstallLocation()) {
            ++count;
            ++end;
        }
        if (count == m_subChunkCalculator.numberOfSubChunksInChunk(first.chunk)) {
            SubChunks subChunks;
            while (group != end) {
                // Taken before the extraction, which invalidates the iterator to the extracted
                // entry but leaves the others usable.
                const auto next = std::next(group);
                auto node = m_chunksAwaitingCompletion.extract(group);
                // Extracting the node allows the sub-chunk to be moved out; elements still inside
                // a set are const and could only be copied.
                subChunks.push_back(std::make_unique<SubChunk>(std::move(node.value())));
                group = next;
            }
            complete.push_back(std::move(subChunks));
        }
        group = end;
    }
    for (SubChunks& subChunks : complete) {
        gotAllSubChunksForChunk(std::move(subChunks), metrics);
    }
}

// Hands a whole chunk to a verifier in one of two ways. A chunk of generation 1 is hashed where it
// already lies in the file. For the others the compressed pieces are joined here, and the worker
// inflates, hashes and writes them. Either way the worker returns a result or an error, and the
// matching consumer updates the downloader's own state. `subChunks` must not be empty.
void FileDownloader::gotAllSubChunksForChunk(SubChunks subChunks, CdnMetrics& metrics)
{
    const SubChunk& first = *subChunks.front();
    const std::string path = pathForDownloadingFile(m_destinationPath, first.productId, first.file);
    // The consumers keep copies of this, because they run after this function has returned.
    const FileAndChunk verified{first.file, first.chunk, first.productId, first.context.chunk};
    const std::uint8_t generation = first.generation;
    const std::string name =
        "Verify file download of chunk " + first.chunk.hash() + " file '" + first.file.installPathFileName() + "'";
    Logger::ChannelInfo(fileDownloaderChannel, "Hashing started for file {} chunk offset {} length {}",
                        first.file.installPathFileName(), first.chunk.offsetInInstallLocation(),
                        first.chunk.compressedSize());
    if (generation == 1) {
        m_downloadVerifier.runProducer(
            name,
            [path, offset = first.chunk.offsetInInstallLocation(), size = first.chunk.size(), hash = first.chunk.hash(),
             abort = &m_abort, stages = m_stages](const fundamentals::AbortSignal&) {
                const auto start = FileDownloaderStages::Clock::now();
                // Stops on the run's abort flag; the signal of the single operation is not looked
                // at here.
                const bool verified = hashing::verifyFilePart(file_system::Path(path), offset, size, hash, *abort);
                stages->verifierNanoseconds += FileDownloaderStages::nanosecondsSince(start);
                return verified;
            },
            [this, generation, verified, &metrics](bool&& result) {
                guardedConsumer([&] { hashVerificationComplete(generation, verified, result, metrics); });
            },
            [this, generation, verified, &metrics](const std::exception& error) {
                // An error that ends the run leaves through this call; whatever comes back from it
                // counts as a failed verification of this chunk.
                rethrowRunEndingError(error);
                hashingError(generation, verified, error, metrics);
            });
        return;
    }
    // The compressed bytes are checked, inflated into place and hashed on a verifier worker: done
    // here, on the one thread that also answers every response, inflating would bound the whole
    // download to the speed of one core.
    clearChunkIfAppropriate(first.productId, first.file, first.chunk);
    // The chunk's state record, where the file keeps one, is cleared before this point: the worker
    // writes inflated bytes over the place where compressed pieces may lie, and a record left
    // standing would vouch for pieces that are gone.
    QByteArray compressed = collectCompressedChunk(first.productId, subChunks);
    // Shared because both consumers need the pieces to request the chunk again. `first` stays
    // valid after the move, since it refers to the sub-chunk behind its pointer and not to the
    // container.
    const auto pieces = std::make_shared<SubChunks>(std::move(subChunks));
    // Remembered separately because the bytes move into the worker; both consumers take this same
    // amount off the backlog again, so it balances whether the worker succeeds or throws.
    const auto held = static_cast<std::uint64_t>(compressed.size());
    m_verificationBacklog += held;
    m_peakVerificationBacklog = std::max(m_peakVerificationBacklog, m_verificationBacklog);
    // A file of one piece is whole once this chunk is verified: the worker renames it too, from and
    // to the names (and with the state file) checkFinishedFiles would give the file mover.
    std::string renamedTo;
    std::string stateFile;
    // For a file of several pieces both names stay empty, and an empty `renamedTo` tells the
    // worker not to rename.
    if (isSinglePieceFile(first.file)) {
        renamedTo = pathForDownloadedFile(m_destinationPath, first.productId, first.file.installPathFileName(),
                                          isSupportFile(first.file));
        stateFile = m_downloadStatePersistence->pathToStateFile(first.productId, first.file);
    }
    m_downloadVerifier.runProducer(
        name,
        [root = m_destinationPath, path, chunk = first.chunk, compressed = std::move(compressed),
         renamedTo = std::move(renamedTo), stateFile = std::move(stateFile), abort = &m_abort,
         stages = m_stages](const fundamentals::AbortSignal& operationAbort) {
            // The verifiers' time is the inflation's; the rename counts as a move.
            const ChunkInflation inflation = [&] {
                const auto start = FileDownloaderStages::Clock::now();
                const std::uint64_t cpuStart = FileDownloaderStages::threadCpuNanoseconds();
                // Booked on scope exit, so an inflation that throws still adds its time.
                const fundamentals::ScopeExecutor busy("Timing a verifier", [&stages, start, cpuStart] {
                    stages->verifierNanoseconds += FileDownloaderStages::nanosecondsSince(start);
                    stages->verifierCpuNanoseconds += FileDownloaderStages::threadCpuNanoseconds() - cpuStart;
                });
                return inflateChunkIntoPlace(root, path, chunk, compressed, *stages);
            }();
            // The rename needs a verified chunk, a target name and a run that is not being
            // aborted. Without it the plain result goes back, and a verified file keeps its
            // downloading name for now.
            if (inflation != ChunkInflation::Verified || renamedTo.empty() || operationAbort || *abort) {
                return inflation;
            }
            const auto moveStart = FileDownloaderStages::Clock::now();
            const fundamentals::ScopeExecutor busy("Timing a move", [&stages, moveStart] {
                stages->moveNanoseconds += FileDownloaderStages::nanosecondsSince(moveStart);
            });
            try {
                moveCompleteFile(root, path, renamedTo, stateFile);
            } catch (const DiskAccessError&) {
                // The file has its name but keeps a state file: the run fails with that, as the mover's does.
                throw;
            } catch (const std::exception& error) {
                // The file mover tries again and reports what fails then, as for any other file.
                Logger::Warning("Renaming the verified file '{}' failed; the file mover tries again: {}", path,
                                error.what());
                return ChunkInflation::Verified;
            }
            return ChunkInflation::VerifiedAndRenamed;
        },
        [this, generation, verified, pieces, held, &metrics](ChunkInflation&& result) {
            // Lowered before the guarded part, so the backlog shrinks even if handling the result
            // fails.
            m_verificationBacklog -= held;
            m_lastVerified = FileDownloaderStages::Clock::now();
            guardedConsumer([&] {
                if (result == ChunkInflation::CompressedHashMismatch) {
                    handleCompressedHashMismatch(*pieces, metrics);
                    return;
                }
                const bool renamed = result == ChunkInflation::VerifiedAndRenamed;
                // Renamed implies verified, so both results count as success. A renamed file has
                // one piece and is therefore marked at once, without a flush, which puts its chunk
                // into the finished set before finishRenamedFile runs.
                hashVerificationComplete(generation, verified, renamed || result == ChunkInflation::Verified, metrics);
                if (renamed) {
                    finishRenamedFile(verified, metrics);
                }
            });
        },
        [this, generation, verified, pieces, path, held, &metrics](const std::exception& error) {
            m_verificationBacklog -= held;
            rethrowRunEndingError(error);
            // inflateChunkIntoPlace lets this error out only when the stored bytes match the
            // manifest's compressed hash, so the transfer delivered what was announced and the
            // inflation itself failed. It is reported and retried apart from a hash mismatch.
            if (dynamic_cast<const compression::FailedDecompressionError*>(&error) != nullptr) {
                const SubChunk& chunkStart = *pieces->front();
                const ChunkDownloadContext& chunkContext = *chunkStart.context.chunk;
                MultiCdnEventCollector::instance().chunkDownloadFailed(chunkContext, chunkContext.sizeInBytes(),
                                                                       std::string("Error while decompressing: ") +
                                                                           error.what());
                Logger::Error("Failed to decompress chunk {} of file '{}'. Retrying by re-downloading all sub-chunks. "
                              "Reason: {}",
                              chunkStart.chunk.compressedHash(), path, error.what());
                handleDecompressionError(*pieces, metrics);
                return;
            }
            hashingError(generation, verified, error, metrics);
        });
}

// Throws again the errors that must not be treated as one chunk's failure, and returns normally
// for the others. Error consumers therefore call it first and handle the error themselves
// afterwards.
void FileDownloader::rethrowRunEndingError(const std::exception& error)
{
    // The hash mismatch limit and a disk that cannot take the bytes end the run as they are; they
    // are no failed verification of one chunk.
    if (const auto* limit = dynamic_cast<const content_system_base::UnrecoverableHashMismatch*>(&error)) {
        // Copied from its concrete type: throwing the base reference would slice it to
        // std::exception, and handlers for this type would no longer match.
        throw content_system_base::UnrecoverableHashMismatch(*limit);
    }
    if (const auto* disk = dynamic_cast<const DiskAccessError*>(&error)) {
        throw DiskAccessError(*disk);
    }
}

// Joins the compressed pieces in the order given, taking each from memory if it is held there and
// otherwise reading it back from the downloading file. With the first piece in memory and the
// second on disk, the result is the map's bytes followed by the file's. Pieces taken from memory
// leave the map.
QByteArray FileDownloader::collectCompressedChunk(const ProductId& productId, const SubChunks& subChunks)
{
    if (subChunks.empty()) {
        throw std::out_of_range("No sub-chunks to decompress");
    }
    const SubChunk& first = *subChunks.front();
    const FileChunk& chunk = first.chunk;
    const std::string path = pathForDownloadingFile(m_destinationPath, productId, first.file);
    Logger::ChannelInfo(fileDownloaderChannel,
                        "Downloaded v2 chunk {} at offset {} for file {} (which has {} chunks and {} bytes), target "
                        "chunk size {}, compressed size {}. Decompressing and writing to disk",
                        chunk.compressedHash(), chunk.offsetInInstallLocation(), path, first.file.chunks().size(),
                        first.file.fileSize(), chunk.size(), chunk.compressedSize());
    QByteArray compressed;
    if (subChunks.size() > 1) {
        // Held until the verifier takes it, at its size: appends alone would grow its room.
        compressed.reserve(static_cast<qsizetype>(chunk.compressedSize()));
    }
    for (const auto& subChunk : subChunks) {
        const auto inMemory = m_subChunksInMemory.find(*subChunk);
        if (inMemory != m_subChunksInMemory.end()) {
            // A chunk of one piece takes over the buffer instead of copying it.
            if (compressed.isEmpty() && subChunks.size() == 1) {
                compressed = std::move(inMemory->second);
            } else {
                compressed += inMemory->second;
            }
            // Releases the memory now that the bytes are in `compressed`, or have been moved
            // there.
            m_subChunksInMemory.erase(inMemory);
            continue;
        }
        // Pieces on disk lie at their own offset within the chunk's place, still compressed;
        // anything short of the exact size comes back as nothing.
        const auto bytes =
            fileDownloaderReadPart(m_destinationPath, path,
                                   m_subChunkCalculator.subChunkOffsetInInstallLocation(chunk, subChunk->subChunkIndex),
                                   m_subChunkCalculator.subChunkSize(chunk, subChunk->subChunkIndex));
        if (!bytes) {
            Logger::Error("Reading back from file '{}' failed.", path);
            // Thrown on the calling thread, before a verifier is involved, so it does not pass
            // through the error consumer above.
            throw DiskAccessError("Failed reading back part of chunk", deviceNameForError(path));
        }
        compressed.append(bytes->data(), static_cast<qsizetype>(bytes->size()));
    }
    return compressed;
}

// Runs on a verifier worker and touches the downloader only through `stages`, whose worker fields
// are atomic. Damaged stored bytes give CompressedHashMismatch and are not written. Intact ones
// that fail to inflate to the expected size throw. Otherwise the bytes are written and the result
// tells whether their MD5 matched.
FileDownloader::ChunkInflation FileDownloader::inflateChunkIntoPlace(const std::string& root, const std::string& path,
                                                                     const FileChunk& chunk,
                                                                     const QByteArray& compressed,
                                                                     FileDownloaderStages& stages)
{
    // The inflated bytes' MD5 proves the chunk on its own; the MD5 of the stored bytes is computed
    // only when the chunk fails, to tell bytes damaged on their way (fetched again) from a chunk
    // that inflates wrongly. A sound chunk costs one hash less.
    const auto compressedHashMismatch = [&compressed, &chunk] {
        const std::string digest =
            hashing::md5StringHasher(std::string(compressed.constData(), static_cast<std::size_t>(compressed.size())));
        if (digest == chunk.compressedHash()) {
            return false;
        }
        Logger::Warning("Downloaded chunk's compressed hash ({}) doesn't match the one in manifest ({})!", digest,
                        chunk.compressedHash());
        return true;
    };
    std::string inflated;
    try {
        // Checked against the MD5 below: the stream's own Adler-32 adds nothing.
        inflated = compression::decompressVerifiedElsewhere(
            std::string_view(compressed.constData(), static_cast<std::size_t>(compressed.size())),
            static_cast<std::size_t>(chunk.size()));
    } catch (const compression::FailedDecompressionError&) {
        if (compressedHashMismatch()) {
            return ChunkInflation::CompressedHashMismatch;
        }
        // The stored bytes are those of the manifest, so the failure belongs to the inflation and
        // goes to the caller as it is.
        throw;
    }
    // Bytes that inflate without an error can still have the wrong length; they must not be
    // written, since a longer result would run into the next chunk's place.
    if (inflated.size() != chunk.size()) {
        if (compressedHashMismatch()) {
            return ChunkInflation::CompressedHashMismatch;
        }
        throw compression::FailedDecompressionError(
            fmt::format("Decompression size does not match expected size for file {}; expected: {}; actual: {}", path,
                        chunk.size(), inflated.size()));
    }
    const bool verified = hashing::md5StringHasher(inflated) == chunk.hash();
    if (!verified && compressedHashMismatch()) {
        return ChunkInflation::CompressedHashMismatch;
    }
    const auto writeStart = FileDownloaderStages::Clock::now();
    // Also reached with a wrong MD5 when the compressed hash matched. The chunk is then reported
    // as Unverified, which leads to its being fetched again over the same place.
    const bool written = fileDownloaderWritePart(root, path, inflated, chunk.offsetInInstallLocation());
    stages.verifierWriteNanoseconds += FileDownloaderStages::nanosecondsSince(writeStart);
    if (!written) {
        const std::string reason = std::strerror(errno);
        Logger::Error("Writing to file '{}' failed: {}.", path, reason);
        // This type ends the run through rethrowRunEndingError instead of counting as a failed
        // chunk.
        throw DiskAccessError("Writing to file " + path + " failed: " + reason + ".", deviceNameForError(path));
    }
    return verified ? ChunkInflation::Verified : ChunkInflation::Unverified;
}

void FileDownloader::handleCompressedHashMismatch(const SubChunks& subChunks, CdnMetrics& metrics)
{
    // Corrupt bytes from one CDN are a failed verification, not the end of the install: the chunk
    // is fetched again, from another CDN where the pool has one.
    const SubChunk& first = *subChunks.front();
    MultiCdnEventCollector::instance().chunkDownloadFailed(*first.context.chunk, first.context.chunk->sizeInBytes(),
                                                           "Compressed hash mismatch");
    // Throws once the limit is reached, so no further request goes out for the chunk in that case.
    countHashMismatch();
    // Takes the size of the whole chunk, because all its sub-chunks are requested again and not
    // just a damaged one.
    m_progress.failedDownload(first.chunk.compressedSize());
    // A failed verification, as for a chunk whose inflated bytes do not match: nothing failed to
    // decompress.
    requestChunkAgainFromAnotherCdn(subChunks, CdnFailure::CrcMismatch, "download failed chunk verification for a file",
                                    PermanentDownloadFailureType::HashMismatch, metrics);
}

// One count covers all files of this downloader and both kinds of mismatch, compressed and
// inflated. The mismatch that reaches the limit throws: with a limit of 5, four are tolerated and
// the fifth ends the run.
void FileDownloader::countHashMismatch()
{
    ++m_hashMismatchCount;
    if (m_hashMismatchCount >= hashMismatchLimit) {
        throw content_system_base::UnrecoverableHashMismatch("Hash mismatch count exceeded.");
    }
}

// Decides what follows a verification. A verified chunk of a file with several pieces first waits
// for a flush, unless it is of generation 1; other verified chunks are marked at once. A failed
// chunk is cleared from the state, counted, and requested again piece by piece.
void FileDownloader::hashVerificationComplete(const std::uint8_t& generation, const FileAndChunk& chunk, bool verified,
                                              CdnMetrics& metrics)
{
    const std::uint32_t count = m_subChunkCalculator.numberOfSubChunksInChunk(chunk.chunk);
    if (verified && generation != 1 && !isSinglePieceFile(chunk.file)) {
        flushThenMarkChunk(chunk);
        return;
    }
    if (verified) {
        // Passing false makes the persistence use persistChunk, since no flush has been made here
        // for this chunk. For a file of one piece the flag has no effect, as nothing is persisted.
        markChunkVerified(chunk, false);
        return;
    }
    Logger::Warning("Chunk at offset {} for file {} failed verification", chunk.chunk.offsetInInstallLocation(),
                    chunk.file.installPathFileName());
    // Cleared before the mismatch is counted, because counting may throw and end the run; the
    // state would otherwise still list pieces of a chunk known to be bad.
    clearChunkIfAppropriate(chunk.productId, chunk.file, chunk.chunk);
    countHashMismatch();
    m_progress.failedDownload(chunk.chunk.compressedSize());
    // The hash covers the chunk as a whole and cannot tell which piece is wrong, so all of them
    // are fetched again.
    for (std::uint32_t index = 0; index < count; ++index) {
        const SubChunkDownloadContext context{chunk.context, m_subChunkCalculator.subChunkSize(chunk.chunk, index),
                                              index};
        const PhysicalDownloadId id = physicalDownloadIdFromContext(context);
        trackerCall("download failed chunk verification for a file", [&](DownloadTrackerInterface& tracker) {
            // The tracker hears of the failure first and of the retry second, both under the same
            // id.
            tracker.downloadFailed(id, 0, metrics, CdnFailure::CrcMismatch, fundamentals::nullOpt);
            tracker.downloadRetried(id);
        });
        m_retriedUnanswered.insert(id);
        sendRequestForSubChunk(generation, chunk.productId, chunk.file, chunk.chunk, index, context, metrics,
                               PermanentDownloadFailureType::None, std::string());
    }
}

// Queues a verified chunk until its file's data has been flushed, so that the state never records
// a chunk here before its bytes are on the disk. The wait lets one flush serve several chunks of
// the same file.
void FileDownloader::flushThenMarkChunk(const FileAndChunk& chunk)
{
    const std::string path = pathForDownloadingFile(m_destinationPath, chunk.productId, chunk.file);
    ChunkFlushes& flushes = m_chunkFlushes[path];
    // The delay runs from the oldest waiting chunk. Later arrivals do not push it back, so a
    // steady stream of chunks cannot postpone the flush forever.
    if (flushes.waiting.empty()) {
        flushes.firstWaiting = std::chrono::steady_clock::now();
    }
    flushes.waiting.push_back(chunk);
    // Summed as the marks' times less the verifications' times: the wait of every chunk marked.
    m_stages->markWaitSeconds -= secondsOfRun();
    startChunkFlushIfDue(path);
}

// Starts a flush if none is running for the file and its group is large enough, old enough or the
// last one the file needs. The path must have an entry in m_chunkFlushes; `at` throws otherwise.
void FileDownloader::startChunkFlushIfDue(const std::string& path)
{
    const ChunkFlushes& flushes = m_chunkFlushes.at(path);
    if (!flushes.running && !flushes.waiting.empty() &&
        (flushes.waiting.size() >= chunksPerFlush ||
         std::chrono::steady_clock::now() - flushes.firstWaiting >= m_chunkFlushDelay ||
         waitingChunksCompleteTheFile(flushes))) {
        startChunkFlush(path);
    }
}

void FileDownloader::startDueChunkFlushes()
{
    // The paths are copied first, so the walk over the map has ended before any flush is started.
    std::vector<std::string> paths;
    for (const auto& [path, flushes] : m_chunkFlushes) {
        paths.push_back(path);
    }
    for (const std::string& path : paths) {
        startChunkFlushIfDue(path);
    }
}

// Tells how long the caller may wait before a group falls due. The largest value means that no
// group is waiting for a flush to start, and zero that one is due already.
std::chrono::milliseconds FileDownloader::untilNextChunkFlushIsDue() const
{
    std::chrono::milliseconds until = std::chrono::milliseconds::max();
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [path, flushes] : m_chunkFlushes) {
        // A running flush needs no timer: when it ends, chunkFlushFinished looks at the chunks
        // that gathered meanwhile.
        if (flushes.running || flushes.waiting.empty()) {
            continue;
        }
        // Rounded up: a wait that ends before the flush is due would only pass again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(flushes.firstWaiting + m_chunkFlushDelay - now);
        // An overdue group has a negative rest, which becomes zero; a rest of 1.2 ms has been
        // rounded up to 2 ms.
        until = std::min(until, std::max(left, std::chrono::milliseconds(0)));
    }
    return until;
}

// Tells whether flushing now would leave nothing of the file to wait for. In a file of 10 chunks
// with 7 marked and 3 waiting, the sum reaches 10 and the flush need not sit out its delay.
// `waiting` must not be empty, as its front is read; the caller tests that first. Chunks of a
// running flush are in neither count, but the caller asks only when none is running.
bool FileDownloader::waitingChunksCompleteTheFile(const ChunkFlushes& flushes) const
{
    // The file's chunks marked already lie together in the finished set, from its first chunk on.
    const FileAndChunk& any = flushes.waiting.front();
    std::size_t marked = 0;
    const auto& chunks = any.file.chunks();
    if (!chunks.empty()) {
        // The manifest's list is searched for the lowest offset, so the result does not depend on
        // the order of that list.
        const auto lowest = std::min_element(chunks.begin(), chunks.end(), [](const auto& left, const auto& right) {
            return left.offsetInInstallLocation() < right.offsetInInstallLocation();
        });
        // A search key for the start of this file's entries in the ordered set; it is not
        // inserted.
        const FileAndChunk first{any.file, *lowest, any.productId, any.context};
        for (auto entry = m_finishedDownloads.lower_bound(first);
             entry != m_finishedDownloads.end() && entry->productId == any.productId &&
             entry->file.installPathFileName() == any.file.installPathFileName();
             ++entry) {
            ++marked;
        }
    }
    return marked + flushes.waiting.size() >= chunks.size();
}

void FileDownloader::startChunkFlush(const std::string& path)
{
    // The flush that must come before the marks waits for the disk: it runs on a worker of the
    // file mover, so that neither this thread nor the verifiers wait for it. Chunks verified while
    // it runs wait for the next one, so a file is flushed once per group of chunks rather than
    // once per chunk, and the files of a run are flushed side by side.
    ChunkFlushes& flushes = m_chunkFlushes.at(path);
    auto chunks = std::make_shared<std::vector<FileAndChunk>>(std::move(flushes.waiting));
    // A moved-from vector has unspecified contents, so it is emptied explicitly before new chunks
    // are queued in it.
    flushes.waiting.clear();
    // Set before the work is handed over, so a chunk verified from now on joins the next group
    // instead of starting a second flush of the same file.
    flushes.running = true;
    ++m_chunkFlushCount;
    m_fileMover.runProducer(
        "Flush " + std::to_string(chunks->size()) + " chunks of file '" + chunks->front().file.installPathFileName() +
            "'",
        [root = m_destinationPath, path, stages = m_stages](const fundamentals::AbortSignal&) {
            const auto start = FileDownloaderStages::Clock::now();
            const bool flushed = fileDownloaderFlush(root, path);
            stages->flushNanoseconds += FileDownloaderStages::nanosecondsSince(start);
            ++stages->flushes;
            return flushed;
        },
        [this, chunks, path](bool&& flushed) {
            // Without a successful flush no chunk of the group is marked, and the error ends the
            // run.
            if (!flushed) {
                throw DiskAccessError("Failed flushing '" + path + "' before marking a chunk complete",
                                      deviceNameForError(path));
            }
            // Completes the sum begun when the chunks were queued. Chunks verified at seconds 10
            // and 12 and marked at 15 give -10 - 12 + 2 * 15 = 8, which is their waits of 5 and 3
            // seconds.
            m_stages->markWaitSeconds += secondsOfRun() * static_cast<double>(chunks->size());
            m_stages->markedAfterFlush += chunks->size();
            for (const FileAndChunk& chunk : *chunks) {
                markChunkVerified(chunk, true);
            }
            // Comes after the marks, because the check for a file's last group counts the chunks
            // already in the finished set.
            chunkFlushFinished(path);
        },
        [](const std::exception& error) {
            rethrowRunEndingError(error);
            throw error_handling::TracedError(std::string("Flushing a verified chunk failed: ") + error.what());
        });
}

void FileDownloader::chunkFlushFinished(const std::string& path)
{
    const auto found = m_chunkFlushes.find(path);
    if (found == m_chunkFlushes.end()) {
        return;
    }
    // Must be reset before the check below, which refuses to start a flush while one is marked as
    // running.
    found->second.running = false;
    if (found->second.waiting.empty()) {
        // Entries without work are dropped, so the walks over the map meet just the files with a
        // flush running or chunks waiting.
        m_chunkFlushes.erase(found);
        return;
    }
    // Not every group left over starts at once: a small, recent one waits out its own delay,
    // counted from its first chunk queued after the previous flush began.
    startChunkFlushIfDue(path);
}

// The one place where a chunk becomes finished: it enters the finished set, then the state file,
// and then its sub-chunks are closed with the tracker. With `flushed` true the caller vouches that
// the bytes are already on the disk.
void FileDownloader::markChunkVerified(const FileAndChunk& chunk, bool flushed)
{
    MultiCdnEventCollector::instance().chunkDownloadFinished(*chunk.context);
    Logger::ChannelInfo(fileDownloaderChannel, "Chunk at offset {} for file {} verified",
                        chunk.chunk.offsetInInstallLocation(), chunk.file.installPathFileName());
    // Throws if the chunk is already in the set, so a second mark stops before anything is
    // persisted.
    addChunkToFinishedDownloads(chunk.productId, chunk.file, chunk.chunk, chunk.context);
    persistChunkIfAppropriate(chunk.productId, chunk.file, chunk.chunk, flushed);
    const std::uint32_t count = m_subChunkCalculator.numberOfSubChunksInChunk(chunk.chunk);
    for (std::uint32_t index = 0; index < count; ++index) {
        // Rebuilds the id of each sub-chunk request, as tracker and request states are kept per
        // sub-chunk and not per chunk.
        const PhysicalDownloadId id{m_downloaderId, chunk.context->file()->path, chunk.context->chunkId(), index};
        trackerCall("download verified", [&](DownloadTrackerInterface& tracker) { tracker.downloadVerified(id); });
        // No request of it comes again: what its last one left to pause or abort goes with it.
        m_requestStates.erase(id);
        m_heldStates.erase(id);
    }
}

// Treats an exception during verification like a wrong hash: the chunk is cleared, counted against
// the mismatch limit and requested again. Errors that end the run must have been thrown again
// before this is called.
void FileDownloader::hashingError(const std::uint8_t& generation, const FileAndChunk& chunk,
                                  const std::exception& error, CdnMetrics& metrics)
{
    Logger::Warning("Chunk verification encountered exception {}", error.what());
    hashVerificationComplete(generation, chunk, false, metrics);
}

void FileDownloader::addChunkToFinishedDownloads(const ProductId& productId, const PhysicalFile& file,
                                                 const FileChunk& chunk,
                                                 const std::shared_ptr<ChunkDownloadContext>& context)
{
    m_progress.successfulHashing(chunk.compressedSize());
    // The set refuses a chunk it already holds, which means the same chunk was finished twice.
    if (!m_finishedDownloads.insert(FileAndChunk{file, chunk, productId, context}).second) {
        throw std::logic_error("Duplicate FileAndChunk: " + chunk.toDebugString());
    }
}

// True for a file of one chunk that is itself one sub-chunk. Such a file is either complete or
// missing, so it gets no state records, no flush before its mark, and may be renamed by the
// verifier. The size test comes first, so a file without chunks answers false and `front` is not
// called on an empty list.
bool FileDownloader::isSinglePieceFile(const PhysicalFile& file) const
{
    return file.chunks().size() == 1 && m_subChunkCalculator.numberOfSubChunksInChunk(file.chunks().front()) == 1;
}

void FileDownloader::persistChunkIfAppropriate(const ProductId& productId, const PhysicalFile& file,
                                               const FileChunk& chunk, bool flushed)
{
    if (isSinglePieceFile(file)) {
        return;
    }
    // Created after the early return, so files without state do not count as state writes.
    const StateWriteTimer timer(*this);
    // The persistence has to know whether the chunk's data has been flushed already; the two calls
    // keep that promise apart.
    if (flushed) {
        m_downloadStatePersistence->persistFlushedChunk(productId, file, chunk);
    } else {
        m_downloadStatePersistence->persistChunk(productId, file, chunk);
    }
}

void FileDownloader::persistSubChunkIfAppropriate(const ProductId& productId, const PhysicalFile& file,
                                                  const FileChunk& chunk, std::uint32_t subChunkIndex)
{
    // A file of one piece has no partial progress worth recording: its only sub-chunk is the whole
    // file.
    if (!isSinglePieceFile(file)) {
        const StateWriteTimer timer(*this);
        m_downloadStatePersistence->persistSubChunk(productId, file, chunk, subChunkIndex);
    }
}

void FileDownloader::clearChunkIfAppropriate(const ProductId& productId, const PhysicalFile& file,
                                             const FileChunk& chunk)
{
    // Skips the same files as the two persist functions, so a record is cleared just where one
    // could have been written.
    if (!isSinglePieceFile(file)) {
        const StateWriteTimer timer(*this);
        m_downloadStatePersistence->clearChunk(productId, file, chunk);
    }
}

}  // namespace tolvan::content_system::internals
