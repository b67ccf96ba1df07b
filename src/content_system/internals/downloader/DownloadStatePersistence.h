#pragma once

#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan::content_system_base {
class FileChunk;
class PhysicalFile;
}  // namespace tolvan::content_system_base

namespace tolvan::content_system::internals {
class SubChunkCalculator;
}

namespace tolvan::content_system {

// A state file does not fit the file it describes (unknown version, other chunk or sub-chunk
// counts, a length other than its layout, an unknown chunk state). The downloader drops the state
// file and downloads that file afresh.
class DownloadStateConsistencyError : public content_system_base::ContentSystemError {
public:
    using ContentSystemError::ContentSystemError;
};

namespace internals {
class StateFileMapping;
}

// The path of the state file of a physical file of the product in the download folder: the
// downloaded file's path with ".state" appended.
std::string downloadStateFilePath(const std::string& downloadFolder, const fundamentals::ProductId& productId,
                                  const content_system_base::PhysicalFile& file);

// The resumable progress of one product download: one binary ".state" file per physical file,
// beside the downloaded file's path, recording per chunk whether it is complete (verified) or which
// of its sub-chunks were written. Layout (little-endian, no padding): version byte (2), chunk count
// (4 bytes), then per chunk its state byte (0 none, 1 partial, 2 complete), its sub-chunk count n
// (4 bytes) and n flag bytes. Format 1 (1 MiB sub-chunks) is converted when opened, keeping only
// the complete chunks.
//
// State files are memory-mapped and the ten most recently used stay mapped between calls. A new
// or converted state file is written in full with real bytes to a temporary file and renamed into
// place before it is mapped: a full disk is then a DiskAccessError, never a fault on a mapped page,
// and a kill during creation leaves either no state file or a complete one. Files are opened
// through the file layer's opening below the download folder: no link below it is followed.
//
// No lock of its own: the owner serialises every call. The calculator must outlive the object.
class DownloadStatePersistence {
public:
    enum class ChunkState : std::uint8_t { None = 0, Partial = 1, Complete = 2 };

    struct FileChunkState {
        bool complete = false;
        // Present only for a partial chunk: one entry per sub-chunk.
        fundamentals::Optional<std::vector<bool>> subChunks;
    };

    static constexpr std::uint8_t currentFormatVersion = 2;
    static constexpr std::size_t maximumOpenStateFiles = 10;

    DownloadStatePersistence(fundamentals::ProductId productId, const std::string& downloadFolder,
                             const internals::SubChunkCalculator& calculator);
    ~DownloadStatePersistence();
    DownloadStatePersistence(const DownloadStatePersistence&) = delete;
    DownloadStatePersistence& operator=(const DownloadStatePersistence&) = delete;

    // One entry per chunk; empty when the file has no state file (none is created then).
    std::vector<FileChunkState> read(const fundamentals::ProductId& productId,
                                     const content_system_base::PhysicalFile& file);
    // Marks one sub-chunk written; an index at or above the chunk's sub-chunk count is a
    // std::logic_error and nothing is written.
    void persistSubChunk(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file,
                         const content_system_base::FileChunk& chunk, std::uint32_t subChunkIndex);
    // Marks the chunk complete. The downloading file is flushed to the disk first, so the mark can
    // never outlive a power loss that its bytes did not.
    void persistChunk(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file,
                      const content_system_base::FileChunk& chunk);
    // The same for a caller that flushed the downloading file itself after it wrote the chunk's
    // bytes (a worker that wrote them): the mark is made without another flush.
    void persistFlushedChunk(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file,
                             const content_system_base::FileChunk& chunk);
    // Back to nothing persisted: state 0 and every flag 0.
    void clearChunk(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file,
                    const content_system_base::FileChunk& chunk);
    void removeFile(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file);
    // As removeFile once the state file's name at `path` (pathToStateFile) is gone already (the
    // rename of the finished file removed it through the folders it walked): the mapping is let go
    // and nothing is looked up on the disk.
    void forgetRemovedFile(const std::string& path, const content_system_base::PhysicalFile& file);
    // The planning found no state file of the file to keep: the run starts it from nothing. One
    // found at its path when it is first opened in this run came after the planning (another
    // writer's, or of a file made meanwhile) and speaks of no byte this run wrote; it is replaced by
    // a fresh one instead of taken. The file must outlive the run.
    void startAfresh(const content_system_base::PhysicalFile& file);

    std::uint64_t bytesForChunk(const content_system_base::PhysicalFile& file,
                                const content_system_base::FileChunk& chunk) const;
    std::uint64_t bytesForFile(const content_system_base::PhysicalFile& file) const;
    std::uint64_t chunkDataOffset(const content_system_base::PhysicalFile& file, std::uint32_t chunkIndex) const;
    std::string pathToStateFile(const fundamentals::ProductId& productId,
                                const content_system_base::PhysicalFile& file) const;

    // The paths currently mapped, most recently used first.
    std::vector<std::string> openStateFiles() const;

private:
    using Mapping = std::shared_ptr<internals::StateFileMapping>;

    Mapping openStateFile(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file);
    Mapping openStateFileAt(const std::string& path, const content_system_base::PhysicalFile& file);
    Mapping openStateFileUnwrapped(const std::string& path, const content_system_base::PhysicalFile& file);
    Mapping takeFromOpened(const std::string& path);
    void cacheAtFront(const std::string& path, Mapping mapping);
    std::string initialContent(const content_system_base::PhysicalFile& file) const;
    std::string convertAndVerifyFormat1(const internals::StateFileMapping& mapping,
                                        const content_system_base::PhysicalFile& file) const;
    FileChunkState deserializeChunk(const internals::StateFileMapping& mapping,
                                    const content_system_base::PhysicalFile& file, std::uint32_t chunkIndex) const;
    void verifyChunkCount(const internals::StateFileMapping& mapping,
                          const content_system_base::PhysicalFile& file) const;

    fundamentals::ProductId m_productId;
    std::string m_downloadFolder;
    std::deque<std::pair<std::string, Mapping>> m_openStateFiles;
    // The files started from nothing whose state file this run has not opened yet; each leaves at
    // its first opening or its removal, so it holds only files still to be begun.
    std::unordered_set<const content_system_base::PhysicalFile*> m_afresh;
    const internals::SubChunkCalculator& m_subChunkCalculator;
};

// True when the chunk is inside the states and complete.
bool isWholeChunkPresent(const std::vector<DownloadStatePersistence::FileChunkState>& states, std::uint32_t chunkIndex);
// True when the chunk is complete, or partial with `expectedSubChunkCount` flags of which the
// sub-chunk's is set.
bool isSubChunkPresent(const std::vector<DownloadStatePersistence::FileChunkState>& states,
                       std::uint32_t expectedSubChunkCount, std::uint32_t chunkIndex, std::uint32_t subChunkIndex);

}  // namespace tolvan::content_system
