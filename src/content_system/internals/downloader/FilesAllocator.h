#pragma once

#include "content_system/ProgressUpdate.h"
#include "file_system/FilesBelowRoot.h"
#include "fundamentals/ProductId.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::content_system_base {
class PhysicalFile;
class ProductContentFile;
class ProductContentFiles;
}  // namespace tolvan::content_system_base
namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::content_system {
class ProductContents;
}

namespace tolvan::content_system::internals {

// Prepares the download folder before a product download: checks that the volume has room for
// what is missing and creates every missing file at full size under its downloading name. Files
// of the right size under either name count as allocated or complete (no hash is computed, unless
// the folder may hold another build: see setTrustsSizes). Runs
// on the downloader's thread; pause and abort are honoured between files. Many files to make are
// made by several lanes side by side, each with the folders of its own (see allocateAll).
class FilesAllocator : public QObject {
    Q_OBJECT

public:
    using OnAllocated = std::function<void(const content_system_base::PhysicalFile&)>;

    FilesAllocator(const fundamentals::ProductId& productId, const std::string& downloadDirectory,
                   const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause);

    // Throws OutOfDiskSpaceError with the required and free bytes, before creating anything when
    // the volume is too small; nothing left to write needs no space. From lanesFrom files to make
    // on, the files are made by lanes on threads of their own, every file of one folder by the
    // same lane in the contents' order, while this thread tells the progress (one event for each
    // file made, as before). A failure ends the allocation with the failure of the first file in
    // the contents' order that failed: every file before it was tried, as one by one; files after
    // it that another lane made meanwhile stay, allocated, for the download that comes next.
    void allocateAll(const ProductContents& contents);
    static constexpr std::size_t lanesFrom = 512;
    // More lanes than this find the disk no faster and hold more folders open.
    static constexpr std::size_t mostLanes = 8;

    // Uncompressed bytes of the base and DLC files already allocated or complete on disk, plus all
    // dependency files.
    std::uint64_t calculateAlreadyAllocatedOrCompletedBytes(const ProductContents& contents) const;

    bool fileAppearsAllocated(const fundamentals::ProductId& productId,
                              const content_system_base::PhysicalFile& file) const;
    bool fileAppearsComplete(const fundamentals::ProductId& productId,
                             const content_system_base::PhysicalFile& file) const;
    bool fileAppearsAllocatedOrComplete(const fundamentals::ProductId& productId,
                                        const content_system_base::PhysicalFile& file) const;
    // Whether a file of the right size at its final name counts as complete as it is (the folder
    // holds this build) or only once its MD5 matches the manifest's (another build or none is
    // recorded for the folder). True at construction.
    void setTrustsSizes(bool trusts) { m_trustsSizes = trusts; }
    // Whether the folder holds no record of any build, so that a regular file at a final path that
    // is not this build's was put there by someone else (a fresh install into a folder the user filled):
    // such a file is moved aside, with a Warning, before its place is downloaded into. False at
    // construction (the client's own files of another build are replaced).
    void setMovesAsideForeignFiles(bool moves) { m_movesAsideForeignFiles = moves; }
    // The name a foreign file at `path` is moved to: "<path>.moved-aside", or with a number from 2
    // on when that name is taken.
    static std::string movedAsidePath(const std::string& path);
    // Whether the last allocateAll made the file at its downloading name in a folder it made
    // itself: nothing else of the file (its final name, its state file) can be there from before,
    // so the download plans it without looking again. What another writer puts there since is not
    // taken: a state file that turns up is started afresh (DownloadStatePersistence::startAfresh).
    bool madeInNewFolder(const content_system_base::PhysicalFile& file) const;
    // A physical file outside any small-files container.
    static bool shouldAllocateAndDownload(const content_system_base::ProductContentFile& file);

private:
    // What the one look at the download folder before the allocation found of a file.
    enum class FoundFile : std::uint8_t {
        // Complete or allocated: nothing to make.
        Present,
        Missing,
        // Missing, and a regular file that is not this build's stands at its final path.
        MissingBesideRegular,
    };

    // One entry for each file of the groups and then of the dependencies, in that order.
    std::vector<FoundFile> surveyFiles(const ProductContents& contents) const;
    // The bytes of the base and DLC files found present, plus all dependency files.
    static std::uint64_t presentBytes(const ProductContents& contents, const std::vector<FoundFile>& found);
    // Whether the regular file of the right size at the final path is the build's file.
    bool isBuildsFile(const std::string& path, const content_system_base::PhysicalFile& file) const;
    // One file the allocation makes, in the contents' order.
    struct Allocation {
        fundamentals::ProductId productId;
        const content_system_base::PhysicalFile* file;
        FoundFile found;
    };
    // Makes the file (a foreign one at its final path moved aside first) through folders walked
    // below the download folder and kept open for the files of the same folders, never followed
    // through a link; true when it was made in a folder made for it. Throws as the allocation.
    bool allocateFile(const Allocation& allocation, file_system::FoldersBelowRoot& folders, bool folderMadeByThePass);
    // For each lane, the indices of the work's files it makes: every file of one folder in one lane.
    std::vector<std::vector<std::size_t>> laneWorkOf(const std::vector<Allocation>& work, std::size_t lanes) const;
    // Makes the folders of the work's files on this thread, in its order (keeping at most
    // `keptFolders` of them open), telling for each file whether this pass made its folder;
    // `ready` is told, now and then and at the end, how many of the files have their folders, and
    // answers whether to go on. At an abort, a failure or a stop, `failedAt` is the file it came
    // at (with the failure, the install's error for it) and the rest is not looked at.
    void makeFolders(const std::vector<Allocation>& work, std::vector<char>& madeFolder, std::size_t keptFolders,
                     std::size_t& failedAt, std::exception_ptr& failure, const std::function<bool(std::size_t)>& ready);
    // Whether nothing in the download folder can stand where a folder of the work's files goes:
    // the folder is not there, or none of its entries is the first folder of a file of the work
    // (case folded). False when that cannot be told.
    bool nothingInTheFoldersWay(const std::vector<Allocation>& work) const;
    // Makes the folder of the work's file through `folders` the first time one of its files comes
    // (`made` keeps each folder met, with whether this call made it); answers whether it did.
    bool makeFolderOnce(const Allocation& allocation, file_system::FoldersBelowRoot& folders,
                        std::unordered_map<std::string, bool>& made) const;
    // The files made one by one on this thread.
    void allocateInTurn(const std::vector<Allocation>& work, const OnAllocated& onAllocated);
    // The files made by `lanes` lanes side by side (see allocateAll).
    // False when a lane could not be started: the caller makes the files one by one.
    bool allocateInLanes(const std::vector<Allocation>& work, std::size_t lanes, const OnAllocated& onAllocated);
    void moveAsideForeignFile(const fundamentals::ProductId& productId, const content_system_base::PhysicalFile& file);

signals:
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);

private:
    fundamentals::ProductId m_productId;
    std::string m_downloadDirectory;
    const fundamentals::AbortSignal& m_abort;
    const fundamentals::PauseSignal& m_pause;
    // A file seen through a link below the download folder is neither allocated nor complete.
    file_system::BelowRootChecker m_checker;
    bool m_trustsSizes = true;
    bool m_movesAsideForeignFiles = false;
    // The files the last allocateAll made in folders it made, sorted.
    std::vector<const content_system_base::PhysicalFile*> m_madeInNewFolders;
    // Files found complete by their MD5, by final path: each is hashed once per run.
    mutable std::unordered_map<std::string, bool> m_verifiedComplete;
};

}  // namespace tolvan::content_system::internals
