/*
 * Keeps, for each file being downloaded, a small state file that tells which chunks and sub-chunks
 * have arrived, so that a later run can resume. A state file is a version byte and a chunk count,
 * then one record per chunk: a state byte, a sub-chunk count and one flag byte per sub-chunk.
 * Files are created or converted whole, then mapped into memory, and progress is marked by writing
 * single bytes through the mapping. A bounded list of recent mappings, most recently used first,
 * is shared by the reading, marking and clearing methods. Layout mismatches surface as
 * DownloadStateConsistencyError, apart from disk failures.
 */
#include "content_system/internals/downloader/DownloadStatePersistence.h"

#include "content_system/ContentPaths.h"
#include "content_system/internals/SubChunkCalculator.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/UnsafePathError.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace tolvan::content_system {

namespace internals {

// One shared read-write mapping of a whole state file. The descriptor is closed once mapped; the
// mapping ends with the last handle.
class StateFileMapping {
public:
    // Throws std::system_error when the path is not a regular file or cannot be mapped;
    // openStateFileAt turns that into a DiskAccessError.
    StateFileMapping(const std::string& root, const std::string& path)
    {
        file_system::OpenedBelowRoot opened =
            file_system::openBelowRoot(file_system::Path(root), file_system::Path(path), {O_RDWR, 0, false});
        const int descriptor = opened.descriptor();
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            const int error = errno != 0 ? errno : EINVAL;
            throw std::system_error(error, std::generic_category(), "not a regular file " + path);
        }
        m_size = static_cast<std::size_t>(status.st_size);
        // mmap refuses a length of zero, so an empty file leaves the data pointer null. Callers
        // must look at size() before they read a byte.
        if (m_size > 0) {
            // MAP_SHARED makes each byte written here part of the file itself, so marks survive
            // the unmapping and are seen by a later mapping of the same file.
            void* address = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
            if (address == MAP_FAILED) {
                // Saved before the message is built, since allocating memory may change errno.
                const int error = errno;
                throw std::system_error(error, std::generic_category(), "mmap " + path);
            }
            m_data = static_cast<std::uint8_t*>(address);
        }
    }
    ~StateFileMapping()
    {
        if (m_data != nullptr) {
            ::munmap(m_data, m_size);
        }
    }
    // A copy would unmap the same address a second time, so handles are shared through a pointer
    // instead.
    StateFileMapping(const StateFileMapping&) = delete;
    StateFileMapping& operator=(const StateFileMapping&) = delete;

    std::size_t size() const { return m_size; }
    // A const mapping still gives writable bytes: const covers the handle, not the content of the
    // file.
    std::uint8_t* data() const { return m_data; }

    // Counts are stored with the lowest byte first and assembled byte by byte, so neither the
    // machine's byte order nor the odd offsets matter. Bytes 3, 1, 0, 0 give 3 + 256 = 259. The
    // caller must make sure that four bytes exist from the offset on.
    std::uint32_t readCount(std::uint64_t offset) const
    {
        std::uint32_t value = 0;
        for (int byte = 3; byte >= 0; --byte) {
            value = (value << 8) | m_data[offset + static_cast<std::uint64_t>(byte)];
        }
        return value;
    }
    // The inverse of readCount, with the same byte order and the same demand on the offset.
    void writeCount(std::uint64_t offset, std::uint32_t value) const
    {
        for (std::uint64_t byte = 0; byte < 4; ++byte) {
            m_data[offset + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
        }
    }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace internals

namespace {

using service_library::Logger;

using content_system_base::FileChunk;
using content_system_base::PhysicalFile;
using internals::StateFileMapping;

constexpr std::string_view downloadStateChannel = "ProductFilesDownloader";
// One version byte and a four-byte chunk count.
constexpr std::uint64_t stateFileHeaderBytes = 5;
// One state byte and a four-byte sub-chunk count; the flags follow.
constexpr std::uint64_t stateChunkHeaderBytes = 5;

// Must write the same byte order that readCount expects: 259 becomes 3, 1, 0, 0.
void appendStateCount(std::string& bytes, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte) {
        bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(value >> (8 * byte))));
    }
}

// Finds the chunk by its offset in the installed file, not by address, so a copy of the chunk
// works too. A chunk of another file usually has no match and ends in a logic_error, which
// openStateFileAt does not translate because the search runs outside it.
std::uint32_t stateChunkIndex(const PhysicalFile& file, const FileChunk& chunk)
{
    const auto& chunks = file.chunks();
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        if (chunks[index].offsetInInstallLocation() == chunk.offsetInInstallLocation()) {
            return static_cast<std::uint32_t>(index);
        }
    }
    throw std::logic_error(fmt::format("Chunk from offset {} not found in file {}", chunk.offsetInInstallLocation(),
                                       file.installPathFileName()));
}

// For a file whose two chunks have 3 and 2 sub-chunks this gives 5 + (5 + 3) + (5 + 2) = 20 bytes.
// The calculator is a parameter so that the length under the format 1 layout can be computed as
// well.
std::uint64_t stateFileLength(const internals::SubChunkCalculator& calculator, const PhysicalFile& file)
{
    std::uint64_t length = stateFileHeaderBytes;
    for (const auto& chunk : file.chunks()) {
        length += stateChunkHeaderBytes + calculator.numberOfSubChunksInChunk(chunk);
    }
    return length;
}

// Records vary in length, so the offset is found by adding up all records before it. With chunks
// of 3 and 2 sub-chunks, record 0 starts at 5 and record 1 at 5 + 5 + 3 = 13.
std::uint64_t stateChunkOffset(const internals::SubChunkCalculator& calculator, const PhysicalFile& file,
                               std::uint32_t chunkIndex)
{
    std::uint64_t offset = stateFileHeaderBytes;
    const auto& chunks = file.chunks();
    for (std::uint32_t index = 0; index < chunkIndex && index < chunks.size(); ++index) {
        offset += stateChunkHeaderBytes + calculator.numberOfSubChunksInChunk(chunks[index]);
    }
    return offset;
}

// Writes the whole content beside the path and renames it into place, so the state file is
// either absent or complete, and every byte of it is allocated before anything maps it.
void writeStateFileInFull(const std::string& root, const std::string& path, const std::string& content)
{
    const file_system::Path rootPath(root);
    const std::string partial = path + ".partial";
    file_system::OpenedBelowRoot opened =
        file_system::openBelowRoot(rootPath, file_system::Path(partial), {O_WRONLY | O_CREAT | O_TRUNC, 0644, true});
    // Never returns: it removes the partial file and then throws. The error code comes in as an
    // argument so that the removal cannot overwrite it through errno.
    const auto discard = [&rootPath, &partial](int error, const char* step) {
        try {
            file_system::removeBelowRoot(rootPath, file_system::Path(partial));
        } catch (const std::exception&) {
            // The failure being reported is the one that matters.
        }
        throw std::system_error(error, std::generic_category(), std::string(step) + " " + partial);
    };
    std::size_t written = 0;
    // write may take only part of the data, so the loop goes on from the bytes already accepted.
    while (written < content.size()) {
        const ssize_t result = ::write(opened.descriptor(), content.data() + written, content.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            // A result of zero sets no errno, so it is reported as a full disk instead of with a
            // stale code.
            const int error = result < 0 ? errno : ENOSPC;
            opened.close();
            discard(error, "write");
        }
        written += static_cast<std::size_t>(result);
    }
    // Some file systems report a failed write only at close, so the rename must wait for its
    // result.
    if (!opened.close()) {
        discard(errno, "close");
    }
    try {
        file_system::moveBelowRoot(rootPath, file_system::Path(partial), file_system::Path(path));
    } catch (const fundamentals::UnsafePathError&) {
        // A refused path keeps its own type instead of becoming a system_error.
        throw;
    } catch (const std::exception&) {
        discard(errno != 0 ? errno : EIO, "rename");
    }
}

// lstat does not follow links, so a dangling link at the path counts as something that is there.
bool stateFileExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The count stored in a partial or complete record must be the calculator's.
void verifySubChunkCount(const StateFileMapping& mapping, std::uint64_t recordOffset, std::uint32_t expected,
                         const PhysicalFile& file)
{
    // The count sits right after the record's state byte.
    const auto stored = mapping.readCount(recordOffset + 1);
    if (stored != expected) {
        throw DownloadStateConsistencyError(
            fmt::format("Number of persisted sub-chunks ({}) doesn't match expected ({}) for {}.", stored, expected,
                        file.installPathFileName()));
    }
}

}  // namespace

DownloadStatePersistence::DownloadStatePersistence(fundamentals::ProductId productId, const std::string& downloadFolder,
                                                   const internals::SubChunkCalculator& calculator)
    : m_productId(std::move(productId)), m_downloadFolder(file_system::Path(downloadFolder).string()),
      m_subChunkCalculator(calculator)
{
}

DownloadStatePersistence::~DownloadStatePersistence()
{
    Logger::ChannelInfo(downloadStateChannel, "Destroying DownloadStatePersistence for {}", m_productId.str());
    // Drops the list's handles; a mapping that a caller still holds stays mapped until that handle
    // goes too.
    m_openStateFiles.clear();
}

std::uint64_t DownloadStatePersistence::bytesForChunk(const PhysicalFile& /*file*/, const FileChunk& chunk) const
{
    return stateChunkHeaderBytes + m_subChunkCalculator.numberOfSubChunksInChunk(chunk);
}

std::uint64_t DownloadStatePersistence::bytesForFile(const PhysicalFile& file) const
{
    return stateFileLength(m_subChunkCalculator, file);
}

std::uint64_t DownloadStatePersistence::chunkDataOffset(const PhysicalFile& file, std::uint32_t chunkIndex) const
{
    return stateChunkOffset(m_subChunkCalculator, file, chunkIndex);
}

std::string downloadStateFilePath(const std::string& downloadFolder, const fundamentals::ProductId& productId,
                                  const PhysicalFile& file)
{
    return file_system::Path(pathForDownloadedFile(downloadFolder, productId, file) + ".state").localized().string();
}

std::string DownloadStatePersistence::pathToStateFile(const fundamentals::ProductId& productId,
                                                      const PhysicalFile& file) const
{
    return downloadStateFilePath(m_downloadFolder, productId, file);
}

// The paths come in the order of the list, most recently used first.
std::vector<std::string> DownloadStatePersistence::openStateFiles() const
{
    std::vector<std::string> paths;
    for (const auto& entry : m_openStateFiles) {
        paths.push_back(entry.first);
    }
    return paths;
}

// The content of a state file without progress. Each record already carries its sub-chunk count
// and zeroed flags, so the file has its final length from the start and later marks only overwrite
// bytes.
std::string DownloadStatePersistence::initialContent(const PhysicalFile& file) const
{
    std::string bytes;
    bytes.reserve(bytesForFile(file));
    bytes.push_back(static_cast<char>(currentFormatVersion));
    appendStateCount(bytes, static_cast<std::uint32_t>(file.chunks().size()));
    for (const auto& chunk : file.chunks()) {
        const auto count = m_subChunkCalculator.numberOfSubChunksInChunk(chunk);
        bytes.push_back(static_cast<char>(ChunkState::None));
        appendStateCount(bytes, count);
        bytes.append(count, '\0');
    }
    return bytes;
}

void DownloadStatePersistence::verifyChunkCount(const StateFileMapping& mapping, const PhysicalFile& file) const
{
    // The chunk count follows the version byte. Callers have already made sure that the mapping
    // holds at least the five header bytes.
    const auto stored = mapping.readCount(1);
    if (stored != file.chunks().size()) {
        throw DownloadStateConsistencyError(fmt::format("Number of persisted chunks ({}) doesn't match expected ({}) "
                                                        "for {}",
                                                        stored, file.chunks().size(), file.installPathFileName()));
    }
}

// Format 1 has the same record structure but other sub-chunk counts, so its offsets come from the
// legacy calculator. Only Complete chunks carry over: flags of a Partial chunk stand for
// sub-chunks of another size, so that chunk starts again from None. The mapping is only read; the
// caller writes the returned content.
std::string DownloadStatePersistence::convertAndVerifyFormat1(const StateFileMapping& mapping,
                                                              const PhysicalFile& file) const
{
    Logger::Info("Updating state-file for {} from format 1 to {}.", file.installPathFileName(), currentFormatVersion);
    const auto legacy = internals::SubChunkCalculator::Legacy1MBSubChunkCalculator();
    const auto legacyLength = stateFileLength(legacy, file);
    // Must come before the chunk count is read, which would otherwise run past the end of a
    // shorter file.
    if (mapping.size() < stateFileHeaderBytes) {
        throw DownloadStateConsistencyError(fmt::format("State-file for {} is {} bytes long; its layout needs {}",
                                                        file.installPathFileName(), mapping.size(), legacyLength));
    }
    verifyChunkCount(mapping, file);
    if (mapping.size() != legacyLength) {
        throw DownloadStateConsistencyError(fmt::format("State-file for {} is {} bytes long; its layout needs {}",
                                                        file.installPathFileName(), mapping.size(), legacyLength));
    }
    std::string converted = initialContent(file);
    const auto chunkCount = static_cast<std::uint32_t>(file.chunks().size());
    for (std::uint32_t index = 0; index < chunkCount; ++index) {
        // The same chunk lies at different offsets in the two layouts. If chunk 0 has 2 legacy and
        // 4 current sub-chunks, record 1 is read at 5 + 5 + 2 = 12 and written at 5 + 5 + 4 = 14.
        if (mapping.data()[stateChunkOffset(legacy, file, index)] == static_cast<std::uint8_t>(ChunkState::Complete)) {
            converted[stateChunkOffset(m_subChunkCalculator, file, index)] = static_cast<char>(ChunkState::Complete);
        }
    }
    return converted;
}

// Removes the entry from the list and hands its mapping to the caller, or gives null when the path
// is not open. Dropping the result closes the list's share of the mapping.
DownloadStatePersistence::Mapping DownloadStatePersistence::takeFromOpened(const std::string& path)
{
    for (auto entry = m_openStateFiles.begin(); entry != m_openStateFiles.end(); ++entry) {
        if (entry->first == path) {
            Mapping mapping = std::move(entry->second);
            m_openStateFiles.erase(entry);
            return mapping;
        }
    }
    return nullptr;
}

// Does not look for an existing entry, so the path must have been taken out with takeFromOpened
// first.
void DownloadStatePersistence::cacheAtFront(const std::string& path, Mapping mapping)
{
    m_openStateFiles.emplace_front(path, std::move(mapping));
}

DownloadStatePersistence::Mapping DownloadStatePersistence::openStateFileUnwrapped(const std::string& path,
                                                                                   const PhysicalFile& file)
{
    // Taking the entry out and putting it back at the front keeps the list in order of last use,
    // which decides what gets evicted.
    if (auto cached = takeFromOpened(path)) {
        cacheAtFront(path, cached);
        verifyChunkCount(*cached, file);
        return cached;
    }
    // What the first opening in this run finds at the path decides (a mapping kept from this run is
    // taken above):
    //   the file started afresh, something there  -> replaced by a fresh file, with a Warning: no
    //                                                mark of it is this run's
    //   the file started afresh, nothing there    -> a fresh file
    //   otherwise, a state file there              -> taken once it fits the file's layout (the one
    //                                                the planning read, or this run's, evicted)
    //   otherwise, nothing there                   -> a fresh file
    // A fresh file is written whole and renamed into place, so what it replaces (a link too) is
    // never written through.
    const bool afresh = m_afresh.erase(&file) > 0;
    // The erase above has spent the mark, so a file evicted and opened again in this run counts as
    // an ordinary state file and keeps its progress.
    const bool found = stateFileExists(path);
    if (afresh && found) {
        Logger::Warning("A state file this download did not write came at {} after its planning; it is started "
                        "afresh.",
                        path);
    }
    Mapping mapping;
    if (found && !afresh) {
        mapping = std::make_shared<StateFileMapping>(m_downloadFolder, path);
        const auto expectedLength = bytesForFile(file);
        // An empty file has no first byte to read and is given version 0 instead.
        const std::uint8_t version = mapping->size() > 0 ? mapping->data()[0] : 0;
        if (version == 1) {
            const std::string converted = convertAndVerifyFormat1(*mapping, file);
            // The old mapping belongs to the file that the rename replaces. Marks written through
            // it would not reach the converted file, hence the new mapping after the write.
            mapping.reset();
            writeStateFileInFull(m_downloadFolder, path, converted);
            mapping = std::make_shared<StateFileMapping>(m_downloadFolder, path);
        } else if (version != currentFormatVersion) {
            throw DownloadStateConsistencyError(
                fmt::format("Incorrect state-file version {} for {}", version, file.installPathFileName()));
        } else if (mapping->size() != expectedLength) {
            // With the exact length confirmed, the record offsets computed from this file's chunks
            // all lie within the mapping.
            throw DownloadStateConsistencyError(fmt::format("State-file for {} is {} bytes long; its layout needs {}",
                                                            file.installPathFileName(), mapping->size(),
                                                            expectedLength));
        }
    } else {
        writeStateFileInFull(m_downloadFolder, path, initialContent(file));
        mapping = std::make_shared<StateFileMapping>(m_downloadFolder, path);
    }
    cacheAtFront(path, mapping);
    if (m_openStateFiles.size() > maximumOpenStateFiles) {
        Logger::ChannelInfo(downloadStateChannel, "Evicting state-file {} from memory", m_openStateFiles.back().first);
        // Only the list's handle is dropped. Callers still holding the mapping can go on using it,
        // and its marks are already part of the file.
        m_openStateFiles.pop_back();
    }
    verifyChunkCount(*mapping, file);
    return mapping;
}

DownloadStatePersistence::Mapping DownloadStatePersistence::openStateFile(const fundamentals::ProductId& productId,
                                                                          const PhysicalFile& file)
{
    return openStateFileAt(pathToStateFile(productId, file), file);
}

DownloadStatePersistence::Mapping DownloadStatePersistence::openStateFileAt(const std::string& path,
                                                                            const PhysicalFile& file)
{
    try {
        return openStateFileUnwrapped(path, file);
    } catch (const DownloadStateConsistencyError&) {
        // Passed on unchanged so that callers can tell a state file that does not fit from a disk
        // that failed.
        throw;
    } catch (const error_handling::TracedError& error) {
        throw content_system_base::DiskAccessError(
            fmt::format("Failed reading or creating state-file for {}", file.installPathFileName()),
            internals::deviceNameForError(path), error);
    } catch (const std::system_error& error) {
        throw content_system_base::DiskAccessError(
            fmt::format("Failed reading or creating state-file for {}", file.installPathFileName()),
            internals::deviceNameForError(path), error);
    }
}

// Turns one record into its in-memory state. The index must be within the file's chunks and the
// mapping must already fit the layout, as openStateFileAt ensures.
DownloadStatePersistence::FileChunkState DownloadStatePersistence::deserializeChunk(const StateFileMapping& mapping,
                                                                                    const PhysicalFile& file,
                                                                                    std::uint32_t chunkIndex) const
{
    const auto& chunk = file.chunks()[chunkIndex];
    const auto offset = chunkDataOffset(file, chunkIndex);
    const auto expected = m_subChunkCalculator.numberOfSubChunksInChunk(chunk);
    const auto state = mapping.data()[offset];
    FileChunkState result;
    switch (state) {
    case static_cast<std::uint8_t>(ChunkState::None):
        // The stored count is not checked here, since no progress is read from such a record.
        return result;
    case static_cast<std::uint8_t>(ChunkState::Partial): {
        verifySubChunkCount(mapping, offset, expected, file);
        std::vector<bool> flags(expected);
        for (std::uint32_t index = 0; index < expected; ++index) {
            // Any value other than zero counts as present.
            flags[index] = mapping.data()[offset + stateChunkHeaderBytes + index] != 0;
        }
        result.subChunks = std::move(flags);
        return result;
    }
    case static_cast<std::uint8_t>(ChunkState::Complete):
        // The flags are not read: Complete covers the whole chunk whatever they say.
        verifySubChunkCount(mapping, offset, expected, file);
        result.complete = true;
        return result;
    default:
        throw DownloadStateConsistencyError(
            fmt::format("Invalid chunk state {} for {}", static_cast<unsigned>(state), file.installPathFileName()));
    }
}

// Gives one state per chunk in the file's order, or an empty vector when there is no state file.
std::vector<DownloadStatePersistence::FileChunkState>
DownloadStatePersistence::read(const fundamentals::ProductId& productId, const PhysicalFile& file)
{
    const std::string path = pathToStateFile(productId, file);
    // Checked first because opening would create a fresh file, and reading alone should not leave
    // one behind.
    if (!stateFileExists(path)) {
        return {};
    }
    const Mapping mapping = openStateFileAt(path, file);
    std::vector<FileChunkState> states;
    const auto chunkCount = static_cast<std::uint32_t>(file.chunks().size());
    states.reserve(chunkCount);
    for (std::uint32_t index = 0; index < chunkCount; ++index) {
        states.push_back(deserializeChunk(*mapping, file, index));
    }
    return states;
}

// Marks one sub-chunk as present, creating the state file if there is none. The index is checked
// before the opening, so a bad one creates no file and cannot set a byte in the next record.
void DownloadStatePersistence::persistSubChunk(const fundamentals::ProductId& productId, const PhysicalFile& file,
                                               const FileChunk& chunk, std::uint32_t subChunkIndex)
{
    const auto chunkIndex = stateChunkIndex(file, chunk);
    const auto count = m_subChunkCalculator.numberOfSubChunksInChunk(file.chunks()[chunkIndex]);
    if (subChunkIndex >= count) {
        throw std::logic_error(fmt::format("Sub-chunk {} is out of range: the chunk from offset {} of {} has {} "
                                           "sub-chunks",
                                           subChunkIndex, chunk.offsetInInstallLocation(), file.installPathFileName(),
                                           count));
    }
    const Mapping mapping = openStateFile(productId, file);
    const auto offset = chunkDataOffset(file, chunkIndex);
    if (mapping->data()[offset] == static_cast<std::uint8_t>(ChunkState::Partial)) {
        verifySubChunkCount(*mapping, offset, count, file);
    } else {
        // The count is written before the state byte, because a Partial record is only accepted
        // with a matching count.
        mapping->writeCount(offset + 1, count);
        mapping->data()[offset] = static_cast<std::uint8_t>(ChunkState::Partial);
    }
    // With chunks of 3 and 2 sub-chunks, sub-chunk 1 of chunk 1 is the byte at 13 + 5 + 1 = 19,
    // the last of 20.
    mapping->data()[offset + stateChunkHeaderBytes + subChunkIndex] = 1;
}

// Flushes the downloaded data before the chunk is marked Complete. In the other order, a power
// loss could leave a mark for data that never reached the disk, and a later run would take the
// chunk as present.
void DownloadStatePersistence::persistChunk(const fundamentals::ProductId& productId, const PhysicalFile& file,
                                            const FileChunk& chunk)
{
    // A chunk that is not the file's is refused before anything is flushed.
    static_cast<void>(stateChunkIndex(file, chunk));
    const std::string downloading = pathForDownloadingFile(m_downloadFolder, productId, file);
    // fdatasync works on the file, not on one descriptor's writes, so a read-only descriptor is
    // enough. O_NOFOLLOW makes the open fail on a link at the path.
    const int descriptor = ::open(downloading.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
        const bool flushed = ::fdatasync(descriptor) == 0;
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(descriptor);
        if (!flushed) {
            throw content_system_base::DiskAccessError(
                fmt::format("Failed flushing '{}' before marking a chunk complete", downloading),
                internals::deviceNameForError(downloading),
                std::system_error(error, std::generic_category(), downloading));
        }
    } else if (errno != ENOENT) {
        const int error = errno;
        throw content_system_base::DiskAccessError(
            fmt::format("Failed flushing '{}' before marking a chunk complete", downloading),
            internals::deviceNameForError(downloading), std::system_error(error, std::generic_category(), downloading));
    }
    persistFlushedChunk(productId, file, chunk);
}

// Sets the mark without flushing, so the caller must have brought the chunk's data to disk
// already. Only the state byte changes; the count stays from the file's creation, and the flags no
// longer matter.
void DownloadStatePersistence::persistFlushedChunk(const fundamentals::ProductId& productId, const PhysicalFile& file,
                                                   const FileChunk& chunk)
{
    const auto chunkIndex = stateChunkIndex(file, chunk);
    const Mapping mapping = openStateFile(productId, file);
    mapping->data()[chunkDataOffset(file, chunkIndex)] = static_cast<std::uint8_t>(ChunkState::Complete);
}

// Takes back all progress of one chunk. The count stays, as an empty record carries it too.
void DownloadStatePersistence::clearChunk(const fundamentals::ProductId& productId, const PhysicalFile& file,
                                          const FileChunk& chunk)
{
    const auto chunkIndex = stateChunkIndex(file, chunk);
    const Mapping mapping = openStateFile(productId, file);
    const auto offset = chunkDataOffset(file, chunkIndex);
    const auto count = m_subChunkCalculator.numberOfSubChunksInChunk(file.chunks()[chunkIndex]);
    mapping->data()[offset] = static_cast<std::uint8_t>(ChunkState::None);
    // Needed because persistSubChunk sets a single flag and leaves the others alone: old flags
    // would count as present again once the record turned Partial.
    std::memset(mapping->data() + offset + stateChunkHeaderBytes, 0, count);
}

// The mark is the address of the file object, so later calls must pass that same object, not a
// copy. Marking twice has no further effect.
void DownloadStatePersistence::startAfresh(const PhysicalFile& file)
{
    m_afresh.insert(&file);
}

void DownloadStatePersistence::removeFile(const fundamentals::ProductId& productId, const PhysicalFile& file)
{
    const std::string path = pathToStateFile(productId, file);
    // The mapping goes first; a later opening would otherwise find it in the list and write marks
    // into a deleted file.
    takeFromOpened(path).reset();
    m_afresh.erase(&file);
    // Most files have none left (a file of one chunk never gets one, and the rename of a finished
    // file took it already): nothing at the path as the kernel resolves it is nothing to remove,
    // found by one status call instead of a walk of the folders; the walk, which refuses links,
    // removes what is there.
    struct stat status {};
    // Only ENOENT ends the work here. With any other error the removal is still tried, so that it
    // can report the failure.
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        return;
    }
    try {
        file_system::removeBelowRoot(file_system::Path(m_downloadFolder), file_system::Path(path));
    } catch (const error_handling::TracedError& error) {
        throw content_system_base::DiskAccessError(
            fmt::format("Failed deleting state-file for {}", file.installPathFileName()),
            internals::deviceNameForError(path), error);
    }
}

// Does the same bookkeeping as removeFile without touching the disk, for a state file that is
// already gone.
void DownloadStatePersistence::forgetRemovedFile(const std::string& path, const PhysicalFile& file)
{
    takeFromOpened(path).reset();
    m_afresh.erase(&file);
}

// An index beyond the states gives false, so the empty result of a missing state file means that
// no chunk is present.
bool isWholeChunkPresent(const std::vector<DownloadStatePersistence::FileChunkState>& states, std::uint32_t chunkIndex)
{
    return chunkIndex < states.size() && states[chunkIndex].complete;
}

bool isSubChunkPresent(const std::vector<DownloadStatePersistence::FileChunkState>& states,
                       std::uint32_t expectedSubChunkCount, std::uint32_t chunkIndex, std::uint32_t subChunkIndex)
{
    if (states.empty() || chunkIndex >= states.size()) {
        return false;
    }
    const auto& state = states[chunkIndex];
    if (state.complete) {
        // Complete answers for every sub-chunk, even with an index beyond the expected count.
        return true;
    }
    // Flags count only when there are as many as the caller expects: 4 flags against 8 expected
    // sub-chunks would describe other byte ranges, so the sub-chunk is reported as absent.
    if (!state.subChunks || state.subChunks->size() != expectedSubChunkCount ||
        subChunkIndex >= state.subChunks->size()) {
        return false;
    }
    return (*state.subChunks)[subChunkIndex];
}

}  // namespace tolvan::content_system
