#include "content_system/internals/downloader/FilesAllocator.h"

#include "content_system/ContentPaths.h"
#include "content_system/ProductContents.h"
#include "content_system/internals/downloader/DeviceNameForError.h"
#include "content_system/internals/downloader/DownloadStatePersistence.h"
#include "content_system/internals/downloader/FileDownloaderSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/FileSystemErrors.h"
#include "file_system/FilesBelowRoot.h"
#include "file_system/Path.h"
#include "file_system/TreeRemoval.h"
#include "file_system/Volumes.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/UnsafePathError.h"
#include "fundamentals/Waiting.h"
#include "hashing/Hashing.h"
#include "service_library/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvan::content_system::internals {

namespace {

using service_library::Logger;

using content_system_base::PhysicalFile;

constexpr std::string_view filesAllocatorChannel = "ProductFilesDownloader";

ProgressUpdate allocationProgress(float fraction)
{
    ProgressUpdate update;
    update.phase = scheduling::ProductOperationPhase::AllocatingDiskSpace;
    update.downloadProgress = fraction;
    return update;
}

}  // namespace

FilesAllocator::FilesAllocator(const fundamentals::ProductId& productId, const std::string& downloadDirectory,
                               const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause)
    : m_productId(productId), m_downloadDirectory(downloadDirectory), m_abort(abort), m_pause(pause),
      m_checker(downloadDirectory)
{
}

bool FilesAllocator::shouldAllocateAndDownload(const content_system_base::ProductContentFile& file)
{
    const auto* physical = dynamic_cast<const PhysicalFile*>(&file);
    return physical != nullptr && !physical->sfcReference();
}

bool FilesAllocator::fileAppearsAllocated(const fundamentals::ProductId& productId, const PhysicalFile& file) const
{
    return m_checker.isRegularFile(pathForDownloadingFile(m_downloadDirectory, productId, file), file.fileSize());
}

bool FilesAllocator::fileAppearsComplete(const fundamentals::ProductId& productId, const PhysicalFile& file) const
{
    const std::string path = pathForDownloadedFile(m_downloadDirectory, productId, file);
    return m_checker.isRegularFile(path, file.fileSize()) && isBuildsFile(path, file);
}

bool FilesAllocator::isBuildsFile(const std::string& path, const PhysicalFile& file) const
{
    if (m_trustsSizes) {
        return true;
    }
    const auto known = m_verifiedComplete.find(path);
    if (known != m_verifiedComplete.end()) {
        return known->second;
    }
    bool same = false;
    try {
        same = hashing::md5FileHasher(file_system::Path(path), m_abort) == file.md5();
    } catch (const std::exception& error) {
        Logger::Warning("Could not hash '{}' to compare it with the build's file: {}", path, error.what());
    }
    if (!same) {
        Logger::Info("File '{}' at its final path is not the one of this build; it is downloaded again.", path);
    }
    m_verifiedComplete.emplace(path, same);
    return same;
}

bool FilesAllocator::fileAppearsAllocatedOrComplete(const fundamentals::ProductId& productId,
                                                    const PhysicalFile& file) const
{
    return fileAppearsComplete(productId, file) || fileAppearsAllocated(productId, file);
}

std::uint64_t FilesAllocator::calculateAlreadyAllocatedOrCompletedBytes(const ProductContents& contents) const
{
    return presentBytes(contents, surveyFiles(contents));
}

std::uint64_t FilesAllocator::presentBytes(const ProductContents& contents, const std::vector<FoundFile>& found)
{
    std::uint64_t bytes = 0;
    std::size_t index = 0;
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        for (const auto& file : *group) {
            const auto* physical = dynamic_cast<const PhysicalFile*>(file.get());
            if (physical != nullptr && found[index] == FoundFile::Present) {
                bytes += physical->fileSize();
            }
            ++index;
        }
    }
    for (const auto& dependency : contents.dependencies()) {
        for (const auto& file : dependency.files()) {
            if (const auto* physical = dynamic_cast<const PhysicalFile*>(file.get())) {
                bytes += physical->fileSize();
            }
        }
    }
    return bytes;
}

// Each file is looked at once: first by its two full paths, then, where either names something,
// relative to its folder kept open below the download folder:
//   nothing at its final or downloading path as the kernel resolves them -> Missing (no walk: a
//     walk that refuses links finds nothing where the kernel, following them, finds nothing)
//   its folder missing, or not walkable without a link   -> Missing (nothing looked at in it)
//   a regular file of the size at its final path, of this build -> Present (complete)
//   a regular file of the size at its downloading path   -> Present (allocated)
//   a regular file at its final path, not as above        -> MissingBesideRegular
//   anything else                                         -> Missing
// A Missing file is made by the allocation, which refuses a link on its way as every writer does.
std::vector<FilesAllocator::FoundFile> FilesAllocator::surveyFiles(const ProductContents& contents) const
{
    std::vector<FoundFile> found;
    found.reserve(contents.filesCount());
    file_system::FoldersBelowRoot folders{file_system::Path(m_downloadDirectory)};
    // Folders found missing, so that their other files cost no walk; bounded, only a shortcut.
    std::unordered_set<std::string> missingFolders;
    const auto survey = [&](const fundamentals::ProductId& productId,
                            const content_system_base::ProductContentFiles& files) {
        for (const auto& entry : files) {
            const auto* physical = dynamic_cast<const PhysicalFile*>(entry.get());
            if (physical == nullptr) {
                found.push_back(FoundFile::Present);
                continue;
            }
            const std::string path = pathForDownloadedFile(m_downloadDirectory, productId, *physical);
            // The files of a new install are answered so: a failed walk of their folders would cost
            // an error thrown and caught for each.
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT &&
                ::lstat((path + fundamentals::constants::downloadingFileSuffix).c_str(), &status) != 0 &&
                errno == ENOENT) {
                found.push_back(FoundFile::Missing);
                continue;
            }
            const std::string folderText = path.substr(0, path.rfind('/'));
            if (missingFolders.contains(folderText)) {
                found.push_back(FoundFile::Missing);
                continue;
            }
            std::pair<int, std::string> place;
            try {
                place = folders.parentOf(file_system::Path(path), false);
            } catch (const std::exception&) {
                if (missingFolders.size() >= 4096) {
                    missingFolders.clear();
                }
                missingFolders.insert(folderText);
                found.push_back(FoundFile::Missing);
                continue;
            }
            const std::string& name = place.second;
            const auto isRegular = [folder = place.first](const std::string& step, std::uint64_t* size) {
                struct stat status {};
                const bool regular =
                    ::fstatat(folder, step.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
                *size = regular ? static_cast<std::uint64_t>(status.st_size) : 0;
                return regular;
            };
            std::uint64_t size = 0;
            const bool regularAtFinal = isRegular(name, &size);
            if (regularAtFinal && size == physical->fileSize() && isBuildsFile(path, *physical)) {
                found.push_back(FoundFile::Present);
            } else if (isRegular(name + fundamentals::constants::downloadingFileSuffix, &size) &&
                       size == physical->fileSize()) {
                found.push_back(FoundFile::Present);
            } else {
                found.push_back(regularAtFinal ? FoundFile::MissingBesideRegular : FoundFile::Missing);
            }
        }
    };
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        survey(group.productId(), *group);
    }
    for (const auto& dependency : contents.dependencies()) {
        survey(contents.productId(), dependency.files());
    }
    return found;
}

namespace {

// Makes a file's place or the file itself; a failure is the install's, as the user is told it: a
// link refused, or the disk (its free space named).
template <typename Make>
auto filesAllocatorMaking(const std::string& path, const content_system_base::PhysicalFile& physical, Make&& make)
{
    try {
        return make();
    } catch (const fundamentals::UnsafePathError& error) {
        Logger::Error("Refused to allocate file {} through a link", path);
        throw content_system_base::DiskAccessError(error.what(), deviceNameForError(path), error);
    } catch (const std::exception& error) {
        Logger::Error("Failed to allocate disk space for file {}, aborting", path);
        throw content_system_base::OutOfDiskSpaceError("Failed to allocate disk space", deviceNameForError(path),
                                                       physical.fileSize(), file_system::freeSpaceForPath(path), error);
    }
}

}  // namespace

void FilesAllocator::allocateAll(const ProductContents& contents)
{
    emit progressEvent(allocationProgress(0));
    const auto filesCount = contents.filesCount();
    Logger::Info("Allocating {} files for productId {}", filesCount, m_productId.str());
    const auto size = contents.filesSize();
    const std::vector<FoundFile> found = surveyFiles(contents);
    const std::uint64_t present = presentBytes(contents, found);
    const std::uint64_t required = size > present ? size - present : 0;
    const std::uint64_t freeSpace = file_system::freeSpaceForPath(m_downloadDirectory);
    // Nothing left to write needs no room, even on a full volume.
    if (required > 0 && required >= freeSpace) {
        Logger::Error("There is not enough space for allocating files: required= {} bytes, free space in download "
                      "dir= {} bytes (checked path \"{}\"), aborting.",
                      required, freeSpace, m_downloadDirectory);
        throw content_system_base::OutOfDiskSpaceError("Not enough disk space for downloading.",
                                                       deviceNameForError(m_downloadDirectory), required, freeSpace);
    }
    std::size_t allocated = 0;
    const OnAllocated onAllocated = [this, &allocated, filesCount](const PhysicalFile&) {
        ++allocated;
        emit progressEvent(allocationProgress(static_cast<float>(allocated) / static_cast<float>(filesCount)));
    };
    m_madeInNewFolders.clear();
    std::vector<Allocation> work;
    auto next = found.begin();
    const auto collect = [&work, &next](const fundamentals::ProductId& productId,
                                        const content_system_base::ProductContentFiles& files) {
        for (const auto& file : files) {
            const FoundFile foundFile = *next++;
            if (shouldAllocateAndDownload(*file) && foundFile != FoundFile::Present) {
                work.push_back(Allocation{productId, static_cast<const PhysicalFile*>(file.get()), foundFile});
            }
        }
    };
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        collect(group.productId(), *group);
    }
    for (const auto& dependency : contents.dependencies()) {
        collect(contents.productId(), dependency.files());
    }
    const std::size_t lanes = work.size() < lanesFrom ? 1
                                                      : std::min({static_cast<std::size_t>(fileDownloaderWorkerCount()),
                                                                  mostLanes, work.size() / (lanesFrom / 2)});
    try {
        if (lanes <= 1 || !allocateInLanes(work, lanes, onAllocated)) {
            allocateInTurn(work, onAllocated);
        }
    } catch (...) {
        // Nothing asks after a failed allocation, and an unsorted list would answer wrongly.
        m_madeInNewFolders.clear();
        throw;
    }
    std::sort(m_madeInNewFolders.begin(), m_madeInNewFolders.end());
}

bool FilesAllocator::madeInNewFolder(const PhysicalFile& file) const
{
    return std::binary_search(m_madeInNewFolders.begin(), m_madeInNewFolders.end(), &file);
}

void FilesAllocator::allocateInTurn(const std::vector<Allocation>& work, const OnAllocated& onAllocated)
{
    // Made for this pass only: a folder that goes later is never written through a kept one.
    file_system::FoldersBelowRoot folders{file_system::Path(m_downloadDirectory)};
    for (const Allocation& allocation : work) {
        fundamentals::waitWhenPaused(m_pause, m_abort);
        if (m_abort) {
            return;
        }
        if (allocateFile(allocation, folders, false)) {
            m_madeInNewFolders.push_back(allocation.file);
        }
        if (onAllocated) {
            onAllocated(*allocation.file);
        }
    }
}

std::vector<std::vector<std::size_t>> FilesAllocator::laneWorkOf(const std::vector<Allocation>& work,
                                                                 std::size_t lanes) const
{
    std::vector<std::vector<std::size_t>> laneWork(lanes);
    for (std::size_t index = 0; index < work.size(); ++index) {
        const Allocation& allocation = work[index];
        const std::string path = pathForDownloadingFile(m_downloadDirectory, allocation.productId, *allocation.file);
        const std::size_t slash = path.find_last_of('/');
        // Folded, so that two spellings of one folder on a volume that ignores case share a lane.
        std::string lane = slash == std::string::npos ? std::string() : path.substr(0, slash);
        std::transform(lane.begin(), lane.end(), lane.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        laneWork[std::hash<std::string>{}(lane) % lanes].push_back(index);
    }
    return laneWork;
}

bool FilesAllocator::nothingInTheFoldersWay(const std::vector<Allocation>& work) const
{
    const file_system::OpenedBelowRoot root(::open(m_downloadDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.descriptor() < 0) {
        return errno == ENOENT;
    }
    const std::optional<std::vector<std::string>> names = file_system::entryNamesOf(root.descriptor());
    if (!names) {
        return false;
    }
    if (names->empty()) {
        return true;
    }
    // Compared as ASCII texts only: a volume may fold and normalise other names as it likes.
    const auto plain = [](std::string_view name) { return fundamentals::string_algorithms::isAscii(name); };
    std::unordered_set<std::string> present;
    for (const std::string& name : *names) {
        if (!plain(name)) {
            return false;
        }
        present.insert(fundamentals::string_algorithms::foldCase(name));
    }
    for (const Allocation& allocation : work) {
        const std::string path = pathForDownloadingFile(m_downloadDirectory, allocation.productId, *allocation.file);
        if (path.size() <= m_downloadDirectory.size() + 1 ||
            path.compare(0, m_downloadDirectory.size(), m_downloadDirectory) != 0 ||
            path[m_downloadDirectory.size()] != '/') {
            return false;
        }
        const std::string_view below = std::string_view(path).substr(m_downloadDirectory.size() + 1);
        const std::size_t slash = below.find('/');
        if (slash != std::string_view::npos &&
            (!plain(below.substr(0, slash)) ||
             present.count(fundamentals::string_algorithms::foldCase(below.substr(0, slash))) > 0)) {
            return false;
        }
    }
    return true;
}

bool FilesAllocator::makeFolderOnce(const Allocation& allocation, file_system::FoldersBelowRoot& folders,
                                    std::unordered_map<std::string, bool>& made) const
{
    const std::string path = pathForDownloadingFile(m_downloadDirectory, allocation.productId, *allocation.file);
    const std::size_t slash = path.find_last_of('/');
    auto [place, added] = made.try_emplace(slash == std::string::npos ? std::string() : path.substr(0, slash));
    if (added) {
        place->second =
            filesAllocatorMaking(path, *allocation.file, [&] { return folders.makeFolderOf(file_system::Path(path)); });
    }
    return place->second;
}

void FilesAllocator::makeFolders(const std::vector<Allocation>& work, std::vector<char>& madeFolder,
                                 std::size_t keptFolders, std::size_t& failedAt, std::exception_ptr& failure,
                                 const std::function<bool(std::size_t)>& ready)
{
    // Told in blocks: a lane woken for every file would cost more than it waits.
    constexpr std::size_t tellEvery = 64;
    std::unordered_map<std::string, bool> seen;
    // Made for this pass only: a folder that goes later is never written through a kept one.
    file_system::FoldersBelowRoot folders{file_system::Path(m_downloadDirectory), file_system::LinksBelowRoot::Refused,
                                          keptFolders};
    for (std::size_t index = 0; index < work.size(); ++index) {
        if (index % tellEvery == 0 && !ready(index)) {
            // A file before this one failed: nothing from here on is made.
            failedAt = index;
            return;
        }
        fundamentals::waitWhenPaused(m_pause, m_abort);
        if (m_abort) {
            failedAt = index;
            return;
        }
        const Allocation& allocation = work[index];
        const std::string path = pathForDownloadingFile(m_downloadDirectory, allocation.productId, *allocation.file);
        const std::size_t slash = path.find_last_of('/');
        auto [place, added] = seen.try_emplace(slash == std::string::npos ? std::string() : path.substr(0, slash));
        if (added) {
            try {
                place->second = filesAllocatorMaking(path, *allocation.file,
                                                     [&] { return folders.makeFolderOf(file_system::Path(path)); });
            } catch (...) {
                failedAt = index;
                failure = std::current_exception();
                return;
            }
        }
        madeFolder[index] = place->second ? 1 : 0;
    }
    static_cast<void>(ready(work.size()));
}

// The kernel's creation of a file (its inode, its first block) is most of an allocation's time,
// and one thread made every file of a large build before the first request went out. The lanes
// make them side by side:
// | the folders of every file                   | made on this thread, in the contents' order, as |
// |                                             | one by one (a non-folder in the way moved aside |
// |                                             | once), while the lanes make the files of the    |
// |                                             | folders made so far; a file counts as made in a |
// |                                             | new folder when this pass made its folder       |
// | the folders, in a download folder that      | made by the lanes, each lane the folders of its |
// |   holds nothing (or is not there)           | own files as their first file comes; a file     |
// |                                             | counts as made in a new folder when its lane    |
// |                                             | made its folder                                 |
// | a folder's files                            | made by one lane (by the folder's name, case    |
// |                                             | folded), in the contents' order, each once its  |
// |                                             | folder is made                                  |
// | a folder that fails to be made              | the lanes make the files before it; it ends the |
// |                                             | allocation unless one of those failed first     |
// | a pause                                     | the folders and each lane wait before their     |
// |                                             | next one                                        |
// | an abort                                    | the folders and each lane stop before their     |
// |                                             | next one                                        |
// | a file that fails                           | its lane stops; the others stop before files    |
// |                                             | after it in the contents' order, and the        |
// |                                             | folders soon after it                           |
// | several failures                            | the first file's in the contents' order ends    |
// |                                             | the allocation, as one by one                   |
// | a lane's thread that cannot be started      | the lanes started stop and are joined, before   |
// |                                             | any folder is made; the files are made one by   |
// |                                             | one                                             |
// | anything else thrown                        | the allocation fails with it once every lane    |
// |                                             | that started has ended                          |
// Only this thread tells the progress: one event for each file made, as one by one. Each lane
// keeps its share of the folders one pass keeps open, so that the lanes hold no more of them.
bool FilesAllocator::allocateInLanes(const std::vector<Allocation>& work, std::size_t lanes,
                                     const OnAllocated& onAllocated)
{
    constexpr std::size_t noFailure = std::numeric_limits<std::size_t>::max();
    std::size_t foldersFailedAt = noFailure;
    std::exception_ptr foldersFailure;
    const std::vector<std::vector<std::size_t>> laneWork = laneWorkOf(work, lanes);
    std::vector<char> madeFolder(work.size(), 0);
    // The folders' own walk counts as one more lane.
    const std::size_t keptFolders =
        std::max<std::size_t>(4, file_system::FoldersBelowRoot::defaultKeptFolders / (lanes + 1));
    struct Lane {
        std::vector<const PhysicalFile*> madeInNewFolders;
        std::size_t failedAt = noFailure;
        std::exception_ptr failure;
    };
    std::vector<Lane> results(lanes);
    std::atomic<std::size_t> made{0};
    std::atomic<std::size_t> firstFailure{noFailure};
    std::mutex mutex;
    std::condition_variable laneEnded;
    std::size_t running = 0;
    // The files below `foldersReady` have their folders (and `madeFolder` told); once the folders
    // are over, a file at or beyond it never gets one. Both written under `mutex`.
    std::atomic<std::size_t> foldersReady{0};
    bool foldersOver = false;
    std::size_t lanesWaiting = 0;
    std::condition_variable foldersMoved;
    // Called while the lane's failure is handled: keeps it and stops the lanes before later files.
    const auto failed = [&firstFailure](Lane& result, std::size_t index) {
        result.failedAt = index;
        result.failure = std::current_exception();
        std::size_t first = firstFailure.load();
        while (index < first && !firstFailure.compare_exchange_weak(first, index)) {
        }
    };
    // Whether the file's folder is made: waits for it, false when it never will be.
    const auto folderMade = [&](std::size_t index) {
        if (index < foldersReady.load(std::memory_order_acquire)) {
            return true;
        }
        std::unique_lock lock(mutex);
        ++lanesWaiting;
        foldersMoved.wait(lock, [&] { return index < foldersReady.load() || foldersOver; });
        --lanesWaiting;
        return index < foldersReady.load();
    };
    // Where nothing of the download folder can stand where a folder goes, each lane makes the
    // folders of its own files: no lane meets something to move aside, and a folder that two lanes
    // make at once (one above both lanes' folders) is found made by one of them.
    const bool lanesMakeFolders = nothingInTheFoldersWay(work);
    const auto runLane = [&](std::size_t lane) {
        Lane& result = results[lane];
        // The lane's own folders, each with whether this lane made it.
        std::unordered_map<std::string, bool> ownFolders;
        // Made for this pass only: a folder that goes later is never written through a kept one.
        try {
            file_system::FoldersBelowRoot folders{file_system::Path(m_downloadDirectory),
                                                  file_system::LinksBelowRoot::Refused, keptFolders};
            for (const std::size_t index : laneWork[lane]) {
                if (!folderMade(index)) {
                    break;
                }
                fundamentals::waitWhenPaused(m_pause, m_abort);
                if (m_abort || index > firstFailure.load()) {
                    break;
                }
                try {
                    const bool newFolder =
                        lanesMakeFolders ? makeFolderOnce(work[index], folders, ownFolders) : madeFolder[index] != 0;
                    if (allocateFile(work[index], folders, newFolder)) {
                        result.madeInNewFolders.push_back(work[index].file);
                    }
                } catch (...) {
                    failed(result, index);
                    break;
                }
                made.fetch_add(1);
            }
        } catch (...) {
            // The folders could not be had at all: as a failure before the lane's first file.
            failed(result, laneWork[lane].empty() ? 0 : laneWork[lane].front());
        }
        const std::lock_guard lock(mutex);
        --running;
        laneEnded.notify_all();
    };
    // The events count the files made; the file each names is the work's next, not the one made.
    std::size_t told = 0;
    const auto tell = [&] {
        for (const std::size_t now = made.load(); told < now;) {
            ++told;
            if (onAllocated) {
                onAllocated(*work[told - 1].file);
            }
        }
    };
    const auto foldersReach = [&](std::size_t count, bool over) {
        {
            const std::lock_guard lock(mutex);
            foldersReady.store(count, std::memory_order_release);
            foldersOver = foldersOver || over;
            if (lanesWaiting > 0) {
                foldersMoved.notify_all();
            }
        }
        tell();
    };
    std::exception_ptr ownFailure;
    bool notStarted = false;
    {
        std::vector<std::jthread> threads;
        threads.reserve(lanes);
        try {
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                {
                    const std::lock_guard lock(mutex);
                    ++running;
                }
                try {
                    threads.emplace_back(runLane, lane);
                } catch (const std::system_error&) {
                    const std::lock_guard lock(mutex);
                    --running;
                    notStarted = true;
                    throw;
                }
            }
            if (!lanesMakeFolders) {
                makeFolders(work, madeFolder, keptFolders, foldersFailedAt, foldersFailure, [&](std::size_t count) {
                    foldersReach(count, false);
                    return count <= firstFailure.load();
                });
            }
            if (foldersFailedAt != noFailure) {
                std::size_t first = firstFailure.load();
                while (foldersFailedAt < first && !firstFailure.compare_exchange_weak(first, foldersFailedAt)) {
                }
            }
            foldersReach(foldersFailedAt == noFailure ? work.size() : foldersFailedAt, true);
            std::unique_lock lock(mutex);
            while (running > 0) {
                laneEnded.wait_for(lock, std::chrono::milliseconds(20));
                lock.unlock();
                tell();
                lock.lock();
            }
        } catch (...) {
            // The lanes that run stop before their next file and are joined below.
            ownFailure = std::current_exception();
            firstFailure.store(0);
            const std::lock_guard lock(mutex);
            foldersOver = true;
            foldersMoved.notify_all();
        }
    }
    if (notStarted) {
        // What the lanes made is found again, kept, and never counted as made in a new folder.
        Logger::Warning("The files of product {} are made one by one: a thread to make them side by side could not be "
                        "started.",
                        m_productId.str());
        return false;
    }
    if (ownFailure) {
        std::rethrow_exception(ownFailure);
    }
    tell();
    std::size_t failedAt = foldersFailure ? foldersFailedAt : noFailure;
    std::exception_ptr failure = foldersFailure;
    for (const Lane& lane : results) {
        m_madeInNewFolders.insert(m_madeInNewFolders.end(), lane.madeInNewFolders.begin(), lane.madeInNewFolders.end());
        if (lane.failure && lane.failedAt < failedAt) {
            failedAt = lane.failedAt;
            failure = lane.failure;
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return true;
}

bool FilesAllocator::allocateFile(const Allocation& allocation, file_system::FoldersBelowRoot& folders,
                                  bool folderMadeByThePass)
{
    const fundamentals::ProductId& productId = allocation.productId;
    const PhysicalFile& physical = *allocation.file;
    if (m_movesAsideForeignFiles && allocation.found == FoundFile::MissingBesideRegular) {
        moveAsideForeignFile(productId, physical);
    }
    const std::string path = pathForDownloadingFile(m_downloadDirectory, productId, physical);
    Logger::ChannelInfo(filesAllocatorChannel, "Allocating file '{}' with size {}", path, physical.fileSize());
    const file_system::NewFile made = filesAllocatorMaking(
        path, physical, [&] { return folders.createNewFile(file_system::Path(path), physical.fileSize()); });
    // A state file left beside the path speaks of a file that is gone: the new one is all
    // zeros. A folder this pass made holds none.
    if (made == file_system::NewFile::MadeInNewFolder || folderMadeByThePass) {
        return true;
    }
    const std::string stateFile = downloadStateFilePath(m_downloadDirectory, productId, physical);
    try {
        folders.removeFile(file_system::Path(stateFile));
    } catch (const std::exception& error) {
        Logger::Error("Failed to remove the old state file {} of a new file, aborting", stateFile);
        throw content_system_base::DiskAccessError("Failed deleting state-file for " + physical.installPathFileName(),
                                                   deviceNameForError(stateFile), error);
    }
    return false;
}

std::string FilesAllocator::movedAsidePath(const std::string& path)
{
    std::string aside = path + ".moved-aside";
    struct stat status {};
    for (int number = 2; ::lstat(aside.c_str(), &status) == 0; ++number) {
        aside = path + ".moved-aside-" + std::to_string(number);
    }
    return aside;
}

void FilesAllocator::moveAsideForeignFile(const fundamentals::ProductId& productId, const PhysicalFile& file)
{
    // Only what stands at the final path counts: the client downloads under another name and
    // renames a file there once it is complete, and a complete one is not started again. A link
    // holds no data of its own: it is replaced later, never written through.
    const std::string path = pathForDownloadedFile(m_downloadDirectory, productId, file);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    const std::string aside = movedAsidePath(path);
    try {
        file_system::moveBelowRoot(file_system::Path(m_downloadDirectory), file_system::Path(path),
                                   file_system::Path(aside));
    } catch (const fundamentals::UnsafePathError& error) {
        Logger::Error("Refused to move the file {} aside through a link", path);
        throw content_system_base::DiskAccessError(error.what(), deviceNameForError(path), error);
    } catch (const std::exception& error) {
        Logger::Error("Failed to move aside the file {} that stands where the game's file goes", path);
        throw content_system_base::DiskAccessError("Failed moving aside " + file.installPathFileName(),
                                                   deviceNameForError(path), error);
    }
    Logger::Warning("The file '{}' is not one the client wrote and stands where the game's file goes: it is moved "
                    "aside to '{}'.",
                    path, aside);
}

}  // namespace tolvan::content_system::internals
