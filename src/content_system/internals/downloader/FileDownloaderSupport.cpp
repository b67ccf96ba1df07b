/*
 * Reads, writes and flushes parts of files below a root folder for the downloader, and works out
 * how many workers it uses and how they idle. Reading and flushing share one read-only opening; an
 * unsafe path met there or while writing becomes a DiskAccessError that names the root's device.
 * Other failures to open, read or flush come back as an empty value or false, so the caller
 * decides what they mean. The overloads without parameters feed the machine's values into those
 * that do the computing.
 */
#include "content_system/internals/downloader/FileDownloaderSupport.h"

#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "fundamentals/UnsafePathError.h"
#include "preferences/ConfigPreferences.h"
#include "threads/UsableCores.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tolvan::content_system::internals {

namespace {

// A link below the download folder ends the run: it is no failure of the disk that a retry mends.
[[noreturn]] void fileDownloaderRefuseUnsafePath(const std::string& root, const fundamentals::UnsafePathError& error)
{
    throw content_system_base::DiskAccessError(error.what(), deviceNameForError(root), error);
}

// Read-only openings of a file below the root; an unsafe path throws, other failures are empty.
file_system::OpenedBelowRoot fileDownloaderOpenForReading(const std::string& root, const std::string& path)
{
    try {
        return file_system::openBelowRoot(file_system::Path(root), file_system::Path(path), {O_RDONLY, 0, false});
    } catch (const fundamentals::UnsafePathError& error) {
        // Does not return, so this handler needs no value of its own.
        fileDownloaderRefuseUnsafePath(root, error);
    } catch (const std::exception&) {
        // Callers recognise the empty opening by its descriptor below zero.
        return file_system::OpenedBelowRoot();
    }
}

}  // namespace

bool fileDownloaderWritePart(const std::string& root, const std::string& path, std::string_view data,
                             std::uint64_t offset)
{
    try {
        return file_system::writeBelowRoot(file_system::Path(root), file_system::Path(path), data, offset);
    } catch (const fundamentals::UnsafePathError& error) {
        fileDownloaderRefuseUnsafePath(root, error);
    }
}

bool fileDownloaderFlush(const std::string& root, const std::string& path)
{
    file_system::OpenedBelowRoot opened = fileDownloaderOpenForReading(root, path);
    if (opened.descriptor() < 0) {
        return false;
    }
    // fdatasync acts on the file's data, not on what this descriptor wrote, so a read-only opening
    // made after the writes still flushes them.
    const bool flushed = ::fdatasync(opened.descriptor()) == 0;
    // The close comes first in the expression so that it also runs after a failed flush.
    return opened.close() && flushed;
}

fundamentals::Optional<std::string> fileDownloaderReadPart(const std::string& root, const std::string& path,
                                                           std::uint64_t offset, std::uint64_t size)
{
    const file_system::OpenedBelowRoot opened = fileDownloaderOpenForReading(root, path);
    if (opened.descriptor() < 0) {
        return fundamentals::nullOpt;
    }
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread may deliver less than asked: of 100 bytes with 60 read, the next pass asks for 40
        // at offset + 60.
        const ssize_t count =
            ::pread(opened.descriptor(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the file ends before `size` bytes; a short result is never returned.
        if (count <= 0) {
            return fundamentals::nullOpt;
        }
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

std::uint8_t fileDownloaderWorkerCount(unsigned usableCores, fundamentals::Optional<std::uint16_t> limit)
{
    constexpr unsigned fewest = 2;
    constexpr unsigned most = 64;
    const unsigned wanted = limit ? std::min<unsigned>(usableCores, *limit) : usableCores;
    // A limit of 1 on 16 cores still gives 2, and 128 cores without a limit give 64, which fits
    // the narrow return type.
    return static_cast<std::uint8_t>(std::clamp(wanted, fewest, most));
}

std::uint8_t fileDownloaderWorkerCount()
{
    return fileDownloaderWorkerCount(threads::usableCores(),
                                     preferences::config_preferences::downloadWorkerThreadsLimit());
}

scheduling::OperationExecutor::Idle fileDownloaderWorkersIdle(unsigned usableCores)
{
    // One watcher for the verifiers and one for the movers.
    return threads::coresToSpareForWatches(usableCores, 2) ? scheduling::OperationExecutor::Idle::WatchesFirst
                                                           : scheduling::OperationExecutor::Idle::Sleeps;
}

scheduling::OperationExecutor::Idle fileDownloaderWorkersIdle()
{
    return fileDownloaderWorkersIdle(threads::usableCores());
}

}  // namespace tolvan::content_system::internals
